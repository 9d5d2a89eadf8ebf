#include "capture/bmp_reader.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kSignature[2] = {0x42, 0x4D};  // "BM"

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) {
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
      signature[0] != kSignature[0] || signature[1] != kSignature[1])
    return false;

  std::uint8_t raw[kBmpHeaderBytes];
  if (!read_exactly(file, raw, sizeof raw)) return false;
  const BmpHeader header = parse_bmp_header(raw);
  if (!bmp_header_acceptable(header, width, height, bit_count, capacity))
    return false;

  // The data offset is 54, so the pixel data starts right here.
  if (!read_exactly(file, pixels, header.image_size)) return false;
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

bool bmp_header_acceptable(const BmpHeader& header, std::int32_t width,
                           std::int32_t height, std::uint16_t bit_count,
                           std::uint32_t capacity) {
  // Carried in 64 bits so that a huge image_size cannot wrap around.
  const std::uint64_t expected_file_size =
      std::uint64_t{header.image_size} + kBmpPlainDataOffset;
  return header.file_size == expected_file_size &&
         header.reserved[0] == 0 && header.reserved[1] == 0 &&
         header.reserved[2] == 0 && header.reserved[3] == 0 &&
         header.data_offset == kBmpPlainDataOffset &&
         header.header_size == kBmpInfoHeaderSize &&
         header.width == width && header.height == height &&
         header.planes == 1 && header.bit_count == bit_count &&
         header.compression == 0 && header.image_size <= capacity &&
         header.colours_used == 0 && header.colours_important == 0;
}

bool read_bmp(const std::string& name, std::int32_t width, std::int32_t height,
              std::uint16_t bit_count, std::uint8_t* pixels,
              std::uint32_t capacity, std::uint32_t& size) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  // Unbuffered: the pixel data goes straight from the file into |pixels|
  // in one read, with no copy through a stream buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const bool accepted =
      read_accepted(file, width, height, bit_count, pixels, capacity, size);
  std::fclose(file);
  return accepted;
}
