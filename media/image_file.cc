#include "media/image_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <system_error>
#include <vector>

#include "media/bmp_layout.h"
#include "media/picture_memory.h"

// stb_image's implementation, compiled here alone and for these three
// formats only; its functions are static to this file, so that no other
// program part that compiles stb_image itself meets them at link time.
// Its memory comes from the C library's malloc() by name: a large decoded
// picture is given back a band at a time with realloc() as it is moved into
// its frame (take()).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Bytes read from a file at a time.
constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;

std::string size_words(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why a picture of |width| x |height| is not read.
std::string size_too_large_words(std::int64_t width, std::int64_t height) {
  return size_words(width, height) +
         (width < 1 || height < 1
              ? std::string(", an empty picture")
              : ", larger than " + std::to_string(kMostPictureWidth) + " x " +
                    std::to_string(kMostPictureHeight));
}

std::string too_long_words() {
  return "longer than " + std::to_string(kMostImageFileBytes >> 20) + " MiB";
}

// Decodes |data| with stb_image after every check; returns its pixels, three
// bytes a pixel in red, green, blue, or null with read.reason set.
stbi_uc* decode(const std::uint8_t* data, std::size_t size, ImageRead& read) {
  read.kind = image_kind(data, size);
  if (read.kind == ImageKind::kOther) {
    const bool gif = size >= 6 && (std::equal(data, data + 6, "GIF87a") ||
                                   std::equal(data, data + 6, "GIF89a"));
    read.reason = size == 0 ? "an empty file"
                  : gif     ? "a GIF file"
                            : "not an image file";
    return nullptr;
  }
  const int length = static_cast<int>(std::min(size, kMostImageFileBytes));
  const ImageData whole = image_data(read.kind, data, size);
  int width = 0;
  int height = 0;
  int channels = 0;
  // The decoder sees only files whose structure is whole: it fills in what
  // is missing, and fails badly on some damaged structures. The size of a
  // file refused here is still told when its header says it is too large.
  if (whole != ImageData::kWhole) {
    if (header_announced_size(read.kind, data, size, read.width, read.height) &&
        !picture_size_acceptable(read.width, read.height)) {
      read.reason = size_too_large_words(read.width, read.height);
    } else {
      read.reason = whole == ImageData::kCutShort ? "cut short" : "damaged";
    }
    return nullptr;
  }
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    if (header_announced_size(read.kind, data, size, read.width, read.height) &&
        !picture_size_acceptable(read.width, read.height)) {
      read.reason = size_too_large_words(read.width, read.height);
    } else {
      read.reason =
          std::string("damaged or unsupported (") + stbi_failure_reason() + ")";
    }
    return nullptr;
  }
  read.width = width;
  // A top-down BMP's height is announced negative.
  read.height = height < 0 ? -std::int64_t{height} : height;
  if (!picture_size_acceptable(read.width, read.height)) {
    read.reason = size_too_large_words(read.width, read.height);
    return nullptr;
  }
  int got_width = 0;
  int got_height = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, length, &got_width, &got_height,
                                          &channels, 3);
  if (pixels == nullptr) {
    read.reason =
        std::string("damaged or unsupported (") + stbi_failure_reason() + ")";
    return nullptr;
  }
  if (got_width != read.width || got_height != read.height) {
    stbi_image_free(pixels);
    read.reason = "damaged";
    return nullptr;
  }
  return pixels;
}

// A decoded picture at least this large is moved into its frame a band of
// rows at a time, the decoder's memory given back after each band, so that
// the picture is never held twice: below it, both copies cost less than the
// decoder itself needed, and one pass is quicker.
constexpr std::size_t kLeastBandedPicture = std::size_t{16} << 20;
// The rows moved between two returns of the decoder's memory.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// Copies |count| pixels of red, green, blue at |from| to |to| as blue,
// green, red.
void swap_to_bgr(const stbi_uc* from, std::uint8_t* to, std::size_t count) {
  for (std::size_t i = 0; i < count * 3; i += 3) {
    to[i] = from[i + 2];
    to[i + 1] = from[i + 1];
    to[i + 2] = from[i];
  }
}

// Reverses the order of the |rows| rows of |row_bytes| bytes at |pixels|.
void flip_rows(stbi_uc* pixels, std::size_t row_bytes, std::size_t rows) {
  std::vector<stbi_uc> spare(row_bytes);
  for (std::size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    stbi_uc* a = pixels + top * row_bytes;
    stbi_uc* b = pixels + bottom * row_bytes;
    std::memcpy(spare.data(), a, row_bytes);
    std::memcpy(a, b, row_bytes);
    std::memcpy(b, spare.data(), row_bytes);
  }
}

// Moves stb_image's |pixels| (allocated by malloc()) into |frame| as blue,
// green, red, and frees them. A large picture is moved from the end of the
// decoder's memory, its rows first put bottom to top, and that memory is
// cut short after every band: the frame grows as the decoder's picture
// shrinks, and no more than a band is held twice.
void take(stbi_uc* pixels, const ImageRead& read, Frame& frame) {
  frame.width = static_cast<std::int32_t>(read.width);
  frame.height = static_cast<std::int32_t>(read.height);
  const auto row_bytes = static_cast<std::size_t>(read.width) * 3;
  const auto rows = static_cast<std::size_t>(read.height);
  const std::size_t bytes = row_bytes * rows;
  if (bytes < kLeastBandedPicture) {
    size_picture(frame.bgr, bytes);
    swap_to_bgr(pixels, frame.bgr.data(), bytes / 3);
    stbi_image_free(pixels);
    return;
  }
  flip_rows(pixels, row_bytes, rows);
  reserve_picture(frame.bgr, bytes);
  frame.bgr.clear();
  const std::size_t band_rows =
      std::max<std::size_t>(1, kBandBytes / row_bytes);
  std::size_t left = rows;
  while (left > 0) {
    const std::size_t count = std::min(band_rows, left);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = frame.bgr.size();
      frame.bgr.resize(at + row_bytes);
      swap_to_bgr(pixels + (left - 1 - k) * row_bytes, frame.bgr.data() + at,
                  static_cast<std::size_t>(read.width));
    }
    left -= count;
    if (left == 0) break;
    // Shrinking gives the memory past the rows still to move back to the
    // system; where the allocator keeps it, nothing is lost but memory.
    void* kept = std::realloc(pixels, left * row_bytes);
    if (kept != nullptr) pixels = static_cast<stbi_uc*>(kept);
  }
  stbi_image_free(pixels);
}

void clear(Frame& frame) {
  frame.width = 0;
  frame.height = 0;
  frame.bgr.clear();
}

// Pixel data is read from a file this many bytes at a time, at least a row.
constexpr std::size_t kBmpRowChunkBytes = std::size_t{256} << 10;

// True when a BMP whose first |head_bytes| bytes are |head| (its headers:
// kBmpLongestHeaderBytes of them, or the whole file when shorter) and which
// is |size| bytes long is whole and in a layout read straight from the
// file (bmp_header_kind()): its rows are already blue, green, red (and a
// fourth byte, dropped), so they are copied as they stand, as stb_image
// would give them but without its work per pixel.
bool plain_bmp(const std::uint8_t* head, std::size_t head_bytes,
               std::size_t size, BmpLayout& bmp) {
  return image_kind(head, head_bytes) == ImageKind::kBmp &&
         image_data(ImageKind::kBmp, head, size) == ImageData::kWhole &&
         bmp_header_kind(head, head_bytes, bmp) == BmpHeaderKind::kPlain &&
         size >= bmp.needed_bytes;
}

// The frame row that stored row |stored| of |bmp| becomes.
std::size_t frame_row(const BmpLayout& bmp, std::size_t stored) {
  return bmp.top_down ? stored
                      : static_cast<std::size_t>(bmp.height) - 1 - stored;
}

// Copies |count| stored rows of |bmp| from |from| into |frame|, the first
// being stored row |stored|.
void copy_rows(const BmpLayout& bmp, const std::uint8_t* from,
               std::size_t stored, std::size_t count, Frame& frame) {
  const std::size_t out_row = static_cast<std::size_t>(bmp.width) * 3;
  for (std::size_t i = 0; i < count; ++i, from += bmp.row_bytes) {
    std::uint8_t* to = frame.bgr.data() + frame_row(bmp, stored + i) * out_row;
    if (bmp.pixel_bytes == 3) {
      std::memcpy(to, from, out_row);
    } else {
      const std::uint8_t* p = from;
      for (std::int32_t x = 0; x < bmp.width; ++x, p += 4, to += 3) {
        to[0] = p[0];
        to[1] = p[1];
        to[2] = p[2];
      }
    }
  }
}

// Sizes |frame| and |read| for the picture of |bmp|.
void start_plain_frame(const BmpLayout& bmp, Frame& frame, ImageRead& read) {
  read.kind = ImageKind::kBmp;
  read.width = bmp.width;
  read.height = bmp.height;
  frame.width = bmp.width;
  frame.height = bmp.height;
  size_picture(frame.bgr, static_cast<std::size_t>(bmp.width) * 3 *
                              static_cast<std::size_t>(bmp.height));
}

// A whole plain BMP (plain_bmp()) held in memory, copied into |frame|.
// False, with nothing read, for any other file, which decode() then reads
// or refuses.
bool read_plain_bmp(const std::uint8_t* data, std::size_t size, Frame& frame,
                    ImageRead& read) {
  BmpLayout bmp;
  if (!plain_bmp(data, std::min(size, kBmpLongestHeaderBytes), size, bmp))
    return false;
  start_plain_frame(bmp, frame, read);
  copy_rows(bmp, data + bmp.data_offset, 0,
            static_cast<std::size_t>(bmp.height), frame);
  return true;
}

// Reads exactly |count| bytes from |in| into |to|; false when the file ends
// first.
bool read_exactly(std::istream& in, std::uint8_t* to, std::size_t count) {
  while (count > 0) {
    const std::streamsize got = in.rdbuf()->sgetn(
        reinterpret_cast<char*>(to), static_cast<std::streamsize>(count));
    if (got <= 0) return false;
    to += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// What reading a regular file as a plain BMP came to.
enum class StraightRead { kDone, kNotPlain, kChanged };

// Reads the plain BMP (plain_bmp()) in the regular file |in|, |size| bytes
// long, from its start: the headers first, then its rows straight into
// |frame|, with no copy of the whole file. kNotPlain, with only the headers
// read, for any other file; kChanged, with |frame| cleared, when the file
// ended before the length it had: it is then read again whole.
StraightRead read_plain_bmp_file(std::istream& in, std::size_t size,
                                 Frame& frame, ImageRead& read) {
  std::uint8_t head[kBmpLongestHeaderBytes];
  const std::size_t head_bytes = std::min(size, sizeof head);
  BmpLayout bmp;
  if (size < kBmpFileHeaderBytes + kBmpInfoHeaderBytes ||
      size > kMostPlainBmpFileBytes || !read_exactly(in, head, head_bytes) ||
      !plain_bmp(head, head_bytes, size, bmp) ||
      !image_length_readable(head, head_bytes, size))
    return StraightRead::kNotPlain;
  start_plain_frame(bmp, frame, read);
  const std::size_t out_row = static_cast<std::size_t>(bmp.width) * 3;
  const auto rows = static_cast<std::size_t>(bmp.height);
  // Up to the pixel data, then whole rows a chunk at a time: into their
  // place in the frame when the file's rows are the frame's, top-down
  // without fill bytes, else through a small buffer.
  bool whole =
      in.rdbuf()->pubseekoff(static_cast<std::streamoff>(bmp.data_offset),
                             std::ios::beg, std::ios::in) ==
      static_cast<std::streamoff>(bmp.data_offset);
  const std::size_t chunk_rows =
      std::max<std::size_t>(1, kBmpRowChunkBytes / bmp.row_bytes);
  const bool in_place = bmp.top_down && bmp.row_bytes == out_row;
  std::vector<std::uint8_t> buffer(
      in_place ? 0 : std::min(chunk_rows, rows) * bmp.row_bytes);
  for (std::size_t stored = 0; whole && stored < rows; stored += chunk_rows) {
    const std::size_t count = std::min(chunk_rows, rows - stored);
    if (in_place) {
      whole = read_exactly(in, frame.bgr.data() + stored * out_row,
                           count * out_row);
      continue;
    }
    whole = read_exactly(in, buffer.data(), count * bmp.row_bytes);
    if (whole) copy_rows(bmp, buffer.data(), stored, count, frame);
  }
  if (whole) return StraightRead::kDone;
  clear(frame);
  read = ImageRead{};
  return StraightRead::kChanged;
}

}  // namespace

bool read_image_bytes(const std::uint8_t* data, std::size_t size, Frame& frame,
                      ImageRead& read) {
  read = ImageRead{};
  read.opened = true;
  clear(frame);
  if (size > kMostImageFileBytes) {
    read.kind = image_kind(data, size);
    read.reason = too_long_words();
    return false;
  }
  if (read_plain_bmp(data, size, frame, read)) {
    read.ok = true;
    return true;
  }
  stbi_uc* pixels = decode(data, size, read);
  if (pixels == nullptr) return false;
  take(pixels, read, frame);
  read.ok = true;
  return true;
}

bool read_image_file(const std::string& name, Frame& frame, ImageRead& read) {
  read = ImageRead{};
  clear(frame);
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  if (!std::filesystem::exists(status)) {
    read.reason = "no such file";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    read.reason = "a directory";
    return false;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    read.reason = "cannot be opened";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t length = std::filesystem::file_size(name, error);
    // A file too long is refused by its length, only its headers read to
    // tell its kind, unless it is a plain BMP whose rows it holds: those
    // are read straight into the frame.
    if (!error && length > kMostImageFileBytes) {
      if (length <= kMostPlainBmpFileBytes &&
          read_plain_bmp_file(in, static_cast<std::size_t>(length), frame,
                              read) == StraightRead::kDone) {
        read.opened = true;
        read.ok = true;
        return true;
      }
      clear(frame);
      in.close();
      in.open(name, std::ios::binary);
      std::uint8_t head[kImageKindBytes] = {};
      const std::streamsize got =
          in ? in.rdbuf()->sgetn(reinterpret_cast<char*>(head),
                                 static_cast<std::streamsize>(sizeof head))
             : 0;
      read = ImageRead{};
      read.opened = true;
      read.kind = image_kind(
          head, static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
      read.reason = too_long_words();
      return false;
    }
    if (!error && length <= kMostImageFileBytes) {
      // A plain BMP, as capture chains write them, goes straight into the
      // frame; any other file is read whole from its start.
      if (read_plain_bmp_file(in, static_cast<std::size_t>(length), frame,
                              read) == StraightRead::kDone) {
        read.opened = true;
        read.ok = true;
        return true;
      }
      in.close();
      in.open(name, std::ios::binary);
      if (!in) {
        read.reason = "cannot be opened";
        return false;
      }
    }
    if (!error)
      bytes.reserve(static_cast<std::size_t>(
          std::min<std::uintmax_t>(length, kMostImageFileBytes + 1)));
  }
  // Read to the end, never seeking, and never past one byte more than the
  // longest file read.
  while (bytes.size() <= kMostImageFileBytes) {
    const std::size_t had = bytes.size();
    const std::size_t want =
        std::min(kReadChunkBytes, kMostImageFileBytes + 1 - had);
    bytes.resize(had + want);
    const std::streamsize got =
        in.rdbuf()->sgetn(reinterpret_cast<char*>(bytes.data() + had),
                          static_cast<std::streamsize>(want));
    bytes.resize(had +
                 static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
    if (got <= 0) break;
  }
  read.opened = true;
  if (bytes.size() > kMostImageFileBytes) {
    read.kind = image_kind(bytes.data(), bytes.size());
    read.reason = too_long_words();
    return false;
  }
  if (read_plain_bmp(bytes.data(), bytes.size(), frame, read)) {
    read.ok = true;
    return true;
  }
  stbi_uc* pixels = decode(bytes.data(), bytes.size(), read);
  if (pixels == nullptr) return false;
  // The file's bytes go before the frame is made, so that no more than the
  // decoder's picture and the frame are held at once.
  std::vector<std::uint8_t>().swap(bytes);
  take(pixels, read, frame);
  read.ok = true;
  return true;
}

bool image_length_readable(const std::uint8_t* head, std::size_t head_bytes,
                           std::uint64_t length) {
  if (length <= kMostImageFileBytes) return true;
  BmpLayout bmp;
  return length <= kMostPlainBmpFileBytes &&
         plain_bmp(head, head_bytes, static_cast<std::size_t>(length), bmp) &&
         length - bmp.needed_bytes <= kMostBmpExtraBytes;
}

bool announced_image_size(const std::uint8_t* data, std::size_t size,
                          int& width, int& height) {
  int channels = 0;
  if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return false;
  return stbi_info_from_memory(data, static_cast<int>(size), &width, &height,
                               &channels) != 0;
}
