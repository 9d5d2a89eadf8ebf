/*
 * Loads a bitmap front to back without seeking: signature, header, then pixels, each read starting
 * where the last one stopped. read_bmp owns the file handle and lends it to read_accepted, which
 * decodes the header and holds it against the caller's size, depth and capacity before any pixel
 * byte is written. The verdict comes from the same table that bmp_header_checks returns, so an
 * explanation of a refused header cannot disagree with the refusal.
 */
#include "capture/bmp_reader.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kSignature[2] = {0x42, 0x4D};  // "BM"

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift: a plain byte promotes to signed int, where shifting
  // 0x80 or more by 24 would reach the sign bit. The bytes 36 00 00 00 (hex) give 54.
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t le32_signed(const std::uint8_t* p) {
  // Two's-complement reinterpretation, well defined since C++20.
  return static_cast<std::int32_t>(le32(p));
}

// Reads exactly |count| bytes; a short read counts as a failure.
bool read_exactly(std::FILE* file, std::uint8_t* into, std::size_t count) {
  return std::fread(into, 1, count, file) == count;
}

bool read_accepted(std::FILE* file, std::int32_t width, std::int32_t height,
                   std::uint16_t bit_count, std::uint8_t* pixels,
                   std::uint32_t capacity, std::uint32_t& size) {
  std::uint8_t signature[2];
  if (!read_exactly(file, signature, sizeof signature) ||
      !bmp_signature_ok(signature))
    return false;

  std::uint8_t raw[kBmpHeaderBytes];
  if (!read_exactly(file, raw, sizeof raw)) return false;
  const BmpHeader header = parse_bmp_header(raw);
  // Must stay ahead of the pixel read: the check of image_size against capacity is what bounds the
  // write into the caller's buffer.
  if (!bmp_header_acceptable(header, width, height, bit_count, capacity))
    return false;

  // The data offset is 54, so the pixel data starts right here.
  if (!read_exactly(file, pixels, header.image_size)) return false;
  // Set only after the whole read succeeded. A file cut short in its pixel data fails with size
  // untouched, though pixels may already be partly overwritten.
  size = header.image_size;
  return true;
}

}  // namespace

BmpHeader parse_bmp_header(const std::uint8_t (&bytes)[kBmpHeaderBytes]) {
  // Offsets below are relative to the end of the signature (file offset 2).
  BmpHeader h;
  h.file_size = le32(bytes + 0);
  for (int i = 0; i < 4; ++i) h.reserved[i] = bytes[4 + i];
  h.data_offset = le32(bytes + 8);
  h.header_size = le32(bytes + 12);
  h.width = le32_signed(bytes + 16);
  h.height = le32_signed(bytes + 20);
  h.planes = le16(bytes + 24);
  h.bit_count = le16(bytes + 26);
  h.compression = le32(bytes + 28);
  h.image_size = le32(bytes + 32);
  h.x_pixels_per_metre = le32_signed(bytes + 36);
  h.y_pixels_per_metre = le32_signed(bytes + 40);
  h.colours_used = le32(bytes + 44);
  h.colours_important = le32(bytes + 48);
  return h;
}

std::array<BmpFieldCheck, kBmpHeaderChecks> bmp_header_checks(
    const BmpHeader& header, std::int32_t width, std::int32_t height,
    std::uint16_t bit_count, std::uint32_t capacity) {
  // The combined value is zero exactly when all four bytes are, so one row covers them.
  const std::uint32_t reserved = le32(header.reserved);
  // Carried in 64 bits so that a huge image_size cannot wrap around.
  const std::int64_t expected_file_size =
      std::int64_t{header.image_size} + kBmpPlainDataOffset;
  // For example, an image_size of 6220800 needs a file_size of 6220854. An image_size of
  // 4294967295 needs 4294967349, which no 32-bit file_size can equal, so it is refused; a 32-bit
  // sum would have wrapped to 53. Height is compared with its sign, so a file storing -1080 fails
  // a request for 1080.
  return {{
      {"file_size", header.file_size, expected_file_size},
      {"reserved", reserved, 0},
      {"data_offset", header.data_offset, kBmpPlainDataOffset},
      {"header_size", header.header_size, kBmpInfoHeaderBytes},
      {"width", header.width, width},
      {"height", header.height, height},
      {"planes", header.planes, 1},
      {"bit_count", header.bit_count, bit_count},
      {"compression", header.compression, 0},
      {"image_size", header.image_size, capacity, true},
      {"colours_used", header.colours_used, 0},
      {"colours_important", header.colours_important, 0},
  }};
}

bool bmp_signature_ok(const std::uint8_t (&bytes)[2]) {
  return bytes[0] == kSignature[0] && bytes[1] == kSignature[1];
}

bool bmp_header_acceptable(const BmpHeader& header, std::int32_t width,
                           std::int32_t height, std::uint16_t bit_count,
                           std::uint32_t capacity) {
  for (const BmpFieldCheck& check :
       bmp_header_checks(header, width, height, bit_count, capacity))
    if (!check.passes()) return false;
  return true;
}

bool read_bmp(const std::string& name, std::int32_t width, std::int32_t height,
              std::uint16_t bit_count, std::uint8_t* pixels,
              std::uint32_t capacity, std::uint32_t& size) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  // Unbuffered: the pixel data goes straight from the file into |pixels|
  // in one read, with no copy through a stream buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // The early returns are kept inside read_accepted, so the file is closed here whatever the
  // outcome.
  const bool accepted =
      read_accepted(file, width, height, bit_count, pixels, capacity, size);
  std::fclose(file);
  return accepted;
}
