#ifndef SCANTAPE_CAPTURE_PIXEL_COLOUR_H_
#define SCANTAPE_CAPTURE_PIXEL_COLOUR_H_

#include <cstdint>

// A colour component is high from this value on, low below it.
constexpr std::uint8_t kComponentHigh = 128;

// |pixel| points at three bytes of pixel data: blue, green, red.

// Green cell, bit 1: blue low, green high, red low.
bool is_green(const std::uint8_t* pixel);

// Black cell, bit 0: all three components low.
bool is_black(const std::uint8_t* pixel);

#endif  // SCANTAPE_CAPTURE_PIXEL_COLOUR_H_
