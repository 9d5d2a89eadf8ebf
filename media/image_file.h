#ifndef SCANTAPE_MEDIA_IMAGE_FILE_H_
#define SCANTAPE_MEDIA_IMAGE_FILE_H_

// Frames from image files: BMP (every uncompressed layout), PNG and JPEG,
// decoded by stb_image into plain BGR frames. A file is read whole into
// memory first, so pipes and FIFOs read as well as files do, and every
// file is checked to hold all its pixel data before a frame is given: a file
// cut short never yields a frame, whatever the decoder would fill in.

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/frame.h"
#include "media/image_kind.h"

// The longest image file held whole in memory: room for a 3840 x 2160 PNG
// of 16-bit red, green, blue and alpha, stored uncompressed (about 67 MB),
// or a phone's 8192 x 8192 JPEG. A longer file is refused unread, but for
// a plain BMP read straight from a regular file (image_length_readable()).
constexpr std::size_t kMostImageFileBytes = std::size_t{128} << 20;
// A plain BMP in a regular file, whose rows are read straight into the
// frame and never held twice, may be longer: up to the rows of the largest
// picture at 4 bytes a pixel, with this much before and after them.
constexpr std::size_t kMostBmpExtraBytes = std::size_t{1} << 20;
constexpr std::size_t kMostPlainBmpFileBytes =
    std::size_t{4} * kMostPictureWidth * kMostPictureHeight +
    2 * kMostBmpExtraBytes;

// What reading one image file found. |reason| says in a few words why no
// frame was given ("cut short", "a GIF file", ...); it is empty when |ok|.
struct ImageRead {
  ImageKind kind = ImageKind::kOther;
  // The file's bytes were read; otherwise |reason| says why not.
  bool opened = false;
  bool ok = false;
  // Picture size announced by the file's header, when it has one.
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string reason;
};

// The size that the header in the first |size| bytes of a BMP, PNG or JPEG
// file announces, as the decoder reads it, without decoding a pixel; a
// top-down BMP tells its height negative. False when they tell no size.
bool announced_image_size(const std::uint8_t* data, std::size_t size,
                          int& width, int& height);

// Whether an image file |length| bytes long, whose first |head_bytes|
// bytes are |head| (kBmpLongestHeaderBytes are enough), is short enough to
// read: at most kMostImageFileBytes, or a plain BMP (24 or 32 bits,
// uncompressed) of at most kMostPlainBmpFileBytes whose pixel data ends
// at most kMostBmpExtraBytes before the file does. read_image_file() reads
// such a file from a regular file; any other is "longer than 128 MiB".
bool image_length_readable(const std::uint8_t* head, std::size_t head_bytes,
                           std::uint64_t length);

// Decodes the image file held in |data| into |frame|. Returns read.ok; on
// failure |frame| is left empty and read.reason says why.
bool read_image_bytes(const std::uint8_t* data, std::size_t size, Frame& frame,
                      ImageRead& read);

// Reads image file |name| (a file, a FIFO or a pipe: it is never seeked) and
// decodes it into |frame|, as read_image_bytes() does.
bool read_image_file(const std::string& name, Frame& frame, ImageRead& read);

#endif  // SCANTAPE_MEDIA_IMAGE_FILE_H_
