/*
 * Fills vectors from a generator seeded with the variant; random_payload draws through
 * random_bytes, so both give the same bytes.
 */
#include "tests/support/random_bytes.h"

#include <algorithm>
#include <random>

std::vector<std::uint8_t> random_bytes(std::size_t count, unsigned variant) {
  std::mt19937 generator(variant);
  std::vector<std::uint8_t> bytes(count);
  // No standard distribution is used, as its results may differ between libraries.
  for (std::uint8_t& b : bytes)
    b = static_cast<std::uint8_t>(generator() & 0xFF);
  return bytes;
}

std::array<std::uint8_t, kFramePayload> random_payload(unsigned variant) {
  const std::vector<std::uint8_t> bytes = random_bytes(kFramePayload, variant);
  std::array<std::uint8_t, kFramePayload> payload;
  std::copy(bytes.begin(), bytes.end(), payload.begin());
  return payload;
}
