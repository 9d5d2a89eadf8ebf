#ifndef SCANTAPE_MEDIA_BMP_LAYOUT_H_
#define SCANTAPE_MEDIA_BMP_LAYOUT_H_

// The layouts of BMP files that capture chains write, read from their
// headers field by field: 24 or 32 bits a pixel, uncompressed (32 bits also
// with the usual blue, green, red masks), rows stored bottom-up or top-down.
// Their rows are already blue, green, red (and a fourth byte, dropped), so
// the companions read them straight from the file; any other BMP is left
// to the image decoder.

#include <cstddef>
#include <cstdint>

#include "capture/bmp_reader.h"

// A BMP's file header, before its info header.
constexpr std::size_t kBmpFileHeaderBytes = 14;
// The OS/2 info header, whose width and height are 16 bits.
constexpr std::uint32_t kBmpCoreHeaderBytes = 12;
// Pixel data stored uncompressed: plain, or with colour masks.
constexpr std::uint32_t kBmpPlain = 0;
constexpr std::uint32_t kBmpBitfields = 3;
constexpr std::uint32_t kBmpAlphaBitfields = 6;
// The longest BMP header looked at: file header and the largest info
// header, 14 + 124 bytes.
constexpr std::size_t kBmpLongestHeaderBytes = 138;

// A BMP's 16- and 32-bit fields, stored little-endian at |p|.
inline std::uint32_t bmp_le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
inline std::uint32_t bmp_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// Where a plain BMP's pixels are.
struct BmpLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool top_down = false;
  // 3 or 4.
  std::uint32_t pixel_bytes = 3;
  std::uint32_t data_offset = 0;
  // Bytes from one stored row to the next, fill bytes included.
  std::uint32_t row_bytes = 0;
  // The length the file needs: data_offset + row_bytes * height.
  std::uint64_t needed_bytes = 0;
};

// What the header of a BMP says.
enum class BmpHeaderKind {
  // A layout read straight from the file; the layout is set.
  kPlain,
  // A BMP in another layout (a colour table, 16 bits, compressed, an OS/2
  // header): left to the image decoder.
  kOther,
  // A header that contradicts itself or announces no picture a companion
  // reads.
  kRefused,
};

// Reads the header in the first |size| bytes of a BMP file (its signature
// included; kBmpLongestHeaderBytes are enough). The file's length is not
// looked at: the caller checks it against |layout|.needed_bytes.
BmpHeaderKind bmp_header_kind(const std::uint8_t* bytes, std::size_t size,
                              BmpLayout& layout);

#endif  // SCANTAPE_MEDIA_BMP_LAYOUT_H_
