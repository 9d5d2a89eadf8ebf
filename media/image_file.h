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

// The longest image file read: room for the largest frame in any layout a
// companion meets (a 3840 x 2160 PNG of 16-bit red, green, blue and alpha,
// stored uncompressed, is about 67 MB). A longer file is refused unread.
constexpr std::size_t kMostImageFileBytes = std::size_t{128} << 20;

// The kind of file, told from its first bytes.
enum class ImageKind { kBmp, kPng, kJpeg, kOther };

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

// The kind's name as reports show it: "BMP", "PNG", "JPEG" or "other".
const char* image_kind_name(ImageKind kind);

// Tells the kind of an image from its first |size| bytes.
ImageKind image_kind(const std::uint8_t* data, std::size_t size);

// Whether a file's bytes hold all the data its headers announce.
enum class ImageData { kWhole, kCutShort, kDamaged };

// Walks the |size| bytes of an image of |kind| without decoding pixels: a
// BMP must be as long as its header needs, a PNG's chunks must run to its
// IEND chunk, a JPEG's segments and scans to its end-of-image marker.
// kDamaged is a structure that is neither whole nor merely cut short; a
// kind other than these three is never whole.
ImageData image_data(ImageKind kind, const std::uint8_t* data,
                     std::size_t size);

// The size that the header in the first |size| bytes of a BMP, PNG or JPEG
// file announces, as the decoder reads it, without decoding a pixel; a
// top-down BMP tells its height negative. False when they tell no size.
bool announced_image_size(const std::uint8_t* data, std::size_t size,
                          int& width, int& height);

// Decodes the image file held in |data| into |frame|. Returns read.ok; on
// failure |frame| is left empty and read.reason says why.
bool read_image_bytes(const std::uint8_t* data, std::size_t size, Frame& frame,
                      ImageRead& read);

// Reads image file |name| (a file, a FIFO or a pipe: it is never seeked) and
// decodes it into |frame|, as read_image_bytes() does.
bool read_image_file(const std::string& name, Frame& frame, ImageRead& read);

#endif  // SCANTAPE_MEDIA_IMAGE_FILE_H_
