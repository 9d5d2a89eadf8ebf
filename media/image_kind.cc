#include "media/image_kind.h"

#include <algorithm>

#include "media/bmp_layout.h"

namespace {

// The signatures the kinds are told by.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P',  'N',  'G',
                                          0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kPngSignatureBytes = sizeof kPngSignature;
static_assert(kPngSignatureBytes == kImageKindBytes);

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 |
         static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 |
         static_cast<std::uint32_t>(p[3]);
}

// A BMP is whole when it holds its headers and every row of pixels from
// the data offset on. A compressed BMP's length is not known from its
// header: the decoder judges it (stb_image reads no compressed layout).
// Only the first 34 bytes are read (the file header and the start of the
// info header), so |data| may hold just the headers of a file of |size|
// bytes.
ImageData bmp_data(const std::uint8_t* data, std::size_t size) {
  if (size < kBmpFileHeaderBytes + 4) return ImageData::kCutShort;
  const std::uint32_t info_bytes = bmp_le32(data + kBmpFileHeaderBytes);
  if (info_bytes < kBmpCoreHeaderBytes) return ImageData::kDamaged;
  if (size - kBmpFileHeaderBytes < info_bytes) return ImageData::kCutShort;
  const std::uint8_t* info = data + kBmpFileHeaderBytes;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = kBmpPlain;
  if (info_bytes == kBmpCoreHeaderBytes) {
    width = bmp_le16(info + 4);
    height = bmp_le16(info + 6);
    bits = bmp_le16(info + 10);
  } else {
    if (info_bytes < 20) return ImageData::kDamaged;
    width = static_cast<std::int32_t>(bmp_le32(info + 4));
    height = static_cast<std::int32_t>(bmp_le32(info + 8));
    bits = bmp_le16(info + 14);
    compression = bmp_le32(info + 16);
  }
  if (compression != kBmpPlain && compression != kBmpBitfields &&
      compression != kBmpAlphaBitfields)
    return ImageData::kWhole;
  if (width < 1 || bits < 1 || bits > 32) return ImageData::kDamaged;
  // Each row is padded to a multiple of 4 bytes. Width and height are at
  // most 2^31, so this cannot overflow 64 bits.
  const std::uint64_t row =
      (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t rows =
      static_cast<std::uint64_t>(height < 0 ? -height : height);
  const std::uint64_t needed = bmp_le32(data + 10) + row * rows;
  return size >= needed ? ImageData::kWhole : ImageData::kCutShort;
}

// A PNG is whole when its chunks, each length, type, data and check sum,
// run unbroken from the signature to the IEND chunk.
ImageData png_data(const std::uint8_t* data, std::size_t size) {
  if (size < kPngSignatureBytes) return ImageData::kCutShort;
  std::size_t at = kPngSignatureBytes;
  while (true) {
    if (size - at < 12) return ImageData::kCutShort;
    const std::uint32_t length = be32(data + at);
    if (length > 0x7FFFFFFFu) return ImageData::kDamaged;
    const bool end = std::equal(data + at + 4, data + at + 8, "IEND");
    if (size - at - 12 < length) return ImageData::kCutShort;
    at += 12 + std::size_t{length};
    if (end) return ImageData::kWhole;
  }
}

// The huffman tables a JPEG has defined so far, by class (0 for DC, 1 for
// AC) and number (0 to 3).
using HuffmanTables = bool[2][4];

// True when the |size| bytes of a JPEG's huffman table segment hold whole
// tables of class 0 or 1, numbered 0 to 3, of at most 256 codes each; marks
// them in |defined|. The decoder (stb_image 2.27) writes past its table for
// more codes.
bool huffman_tables_sound(const std::uint8_t* data, std::size_t size,
                          HuffmanTables& defined) {
  constexpr std::size_t kMostCodes = 256;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 17) return false;
    const int table_class = data[at] >> 4;
    const int number = data[at] & 15;
    if (table_class > 1 || number > 3) return false;
    std::size_t codes = 0;
    for (std::size_t i = 1; i <= 16; ++i) codes += data[at + i];
    if (codes > kMostCodes || size - at - 17 < codes) return false;
    defined[table_class][number] = true;
    at += 17 + codes;
  }
  return true;
}

// True when the |size| bytes of a JPEG's start-of-scan segment name only
// huffman tables defined before it: the decoder (stb_image 2.27) reads an
// undefined table's memory unset, and indexes far outside it. A progressive
// scan uses only the DC tables (first DC scan) or only the AC tables.
bool scan_tables_defined(const std::uint8_t* data, std::size_t size,
                         bool progressive, const HuffmanTables& defined) {
  if (size < 1) return false;
  const std::size_t components = data[0];
  if (size < 1 + 2 * components + 3) return false;
  const std::uint8_t first = data[1 + 2 * components];
  const std::uint8_t high = data[3 + 2 * components] >> 4;
  const bool uses_dc = !progressive || (first == 0 && high == 0);
  const bool uses_ac = !progressive || first != 0;
  for (std::size_t i = 0; i < components; ++i) {
    const int dc = data[2 + 2 * i] >> 4;
    const int ac = data[2 + 2 * i] & 15;
    if (uses_dc && (dc > 3 || !defined[0][dc])) return false;
    if (uses_ac && (ac > 3 || !defined[1][ac])) return false;
  }
  return true;
}

// A JPEG is whole when its segments and entropy-coded scans run from the
// start-of-image marker to the end-of-image marker.
ImageData jpeg_data(const std::uint8_t* data, std::size_t size) {
  HuffmanTables defined = {};
  bool progressive = false;
  std::size_t at = 2;
  while (true) {
    if (at >= size) return ImageData::kCutShort;
    if (data[at] != 0xFF) return ImageData::kDamaged;
    // Any number of fill bytes may precede a marker.
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return ImageData::kCutShort;
    const std::uint8_t marker = data[at++];
    if (marker == 0xD9) return ImageData::kWhole;
    if (marker == 0x00) return ImageData::kDamaged;
    // Restart markers and TEM stand alone.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (size - at < 2) return ImageData::kCutShort;
    const std::size_t length = (std::size_t{data[at]} << 8) | data[at + 1];
    if (length < 2) return ImageData::kDamaged;
    if (size - at < length) return ImageData::kCutShort;
    if (marker == 0xC2) progressive = true;
    if (marker == 0xC4 &&
        !huffman_tables_sound(data + at + 2, length - 2, defined))
      return ImageData::kDamaged;
    if (marker == 0xDA &&
        !scan_tables_defined(data + at + 2, length - 2, progressive, defined))
      return ImageData::kDamaged;
    at += length;
    if (marker != 0xDA) continue;
    // A scan's coded data runs to the next marker; a 0xFF inside it is
    // followed by a stuffed zero or a restart marker.
    while (true) {
      if (size - at < 2) return ImageData::kCutShort;
      if (data[at] != 0xFF) {
        ++at;
        continue;
      }
      const std::uint8_t next = data[at + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
      } else if (next == 0xFF) {
        ++at;
      } else {
        break;
      }
    }
  }
}

}  // namespace

bool header_announced_size(ImageKind kind, const std::uint8_t* data,
                           std::size_t size, std::int64_t& width,
                           std::int64_t& height) {
  if (kind == ImageKind::kPng && size >= 24 &&
      std::equal(data + 12, data + 16, "IHDR")) {
    width = be32(data + 16);
    height = be32(data + 20);
    return true;
  }
  if (kind == ImageKind::kBmp && size >= 26 &&
      bmp_le32(data + kBmpFileHeaderBytes) > kBmpCoreHeaderBytes) {
    width = static_cast<std::int32_t>(bmp_le32(data + 18));
    const std::int32_t rows = static_cast<std::int32_t>(bmp_le32(data + 22));
    height = rows < 0 ? -std::int64_t{rows} : rows;
    return true;
  }
  return false;
}

const char* image_kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::kBmp:
      return "BMP";
    case ImageKind::kPng:
      return "PNG";
    case ImageKind::kJpeg:
      return "JPEG";
    case ImageKind::kOther:
      break;
  }
  return "other";
}

ImageKind image_kind(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageKind::kBmp;
  // A file too short for the whole signature is a PNG cut short when it
  // starts the signature.
  const std::size_t signature = std::min(size, kPngSignatureBytes);
  if (signature >= 3 && std::equal(data, data + signature, kPngSignature))
    return ImageKind::kPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return ImageKind::kJpeg;
  return ImageKind::kOther;
}

ImageData image_data(ImageKind kind, const std::uint8_t* data,
                     std::size_t size) {
  if (image_kind(data, size) != kind) return ImageData::kDamaged;
  switch (kind) {
    case ImageKind::kBmp:
      return bmp_data(data, size);
    case ImageKind::kPng:
      return png_data(data, size);
    case ImageKind::kJpeg:
      return jpeg_data(data, size);
    case ImageKind::kOther:
      break;
  }
  return ImageData::kDamaged;
}
