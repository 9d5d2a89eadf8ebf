#ifndef SCANTAPE_TESTS_SUPPORT_RANDOM_BYTES_H_
#define SCANTAPE_TESTS_SUPPORT_RANDOM_BYTES_H_

// Random data for the tests to send through captures: the same bytes for
// the same |variant| on every run and platform, so that a failure repeats.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/capture_painter.h"

// |count| bytes from a Mersenne twister started at |variant|.
std::vector<std::uint8_t> random_bytes(std::size_t count, unsigned variant);

// The payload of one frame: the first 120 of random_bytes(..., |variant|).
std::array<std::uint8_t, kFramePayload> random_payload(unsigned variant);

#endif  // SCANTAPE_TESTS_SUPPORT_RANDOM_BYTES_H_
