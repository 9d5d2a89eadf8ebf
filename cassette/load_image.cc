/*
 * Fills the caller's buffer from front to back through a moving cursor, so the order of the
 * statements is the byte order of the image.
 */
#include "cassette/load_image.h"

#include <cstring>

namespace {

constexpr std::uint8_t kSegmentMarker = 0x00;
constexpr std::uint8_t kEndMarker = 0xFF;

std::uint8_t* put_be16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
  return at + 2;
}

}  // namespace

void build_load_image(const std::uint8_t* data, std::uint32_t count,
                      std::uint16_t load_address, std::uint16_t exec_address,
                      std::uint8_t* image) {
  std::uint8_t* at = image;
  *at++ = kSegmentMarker;
  at = put_be16(at, count);
  at = put_be16(at, load_address);
  // An empty transfer may pass null data, which memcpy does not allow even for zero bytes.
  if (count != 0) std::memcpy(at, data, count);
  at += count;
  *at++ = kEndMarker;
  at = put_be16(at, 0);
  put_be16(at, exec_address);
}
