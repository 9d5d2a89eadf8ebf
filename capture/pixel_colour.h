#ifndef SCANTAPE_CAPTURE_PIXEL_COLOUR_H_
#define SCANTAPE_CAPTURE_PIXEL_COLOUR_H_

#include <cstddef>
#include <cstdint>

// A colour component is high from this value on, low below it.
constexpr std::uint8_t kComponentHigh = 128;

// The rules below are inline: searching grid positions and judging every
// shot of a pile ask them millions of times.

// True for a component of kComponentHigh or more.
inline bool is_high(std::uint8_t component) {
  return component >= kComponentHigh;
}

// How many levels |component| must move to change from low to high or back:
// 1 for 127 and 128, 128 for 0 and 255.
inline int component_margin(std::uint8_t component) {
  return is_high(component) ? component - kComponentHigh + 1
                            : kComponentHigh - component;
}

// |pixel| points at three bytes of pixel data: blue, green, red.

// What a sampled pixel gives: kInvalidCell when blue or red is high (neither
// green nor black), else its bit, 1 for green. The one statement of the
// rule.
constexpr int kInvalidCell = -1;
// Written without branches: the bits of a frame are random, and a branch on
// each would be mispredicted half the time.
inline int cell_value(const std::uint8_t* pixel) {
  const int invalid =
      (pixel[0] >= kComponentHigh) | (pixel[2] >= kComponentHigh);
  const int bit = pixel[1] >= kComponentHigh;
  return bit | -invalid;
}

// Green cell, bit 1: blue low, green high, red low.
inline bool is_green(const std::uint8_t* pixel) {
  return cell_value(pixel) == 1;
}

// Black cell, bit 0: all three components low.
inline bool is_black(const std::uint8_t* pixel) {
  return cell_value(pixel) == 0;
}

// cell_value() of |count| pixels side by side from |pixels| on, into
// |values|: what searching grid positions asks of a whole row at once.
// Compiled for the processor's vector instructions where it has them.
void cell_values(const std::uint8_t* pixels, std::size_t count,
                 std::int8_t* values);

#endif  // SCANTAPE_CAPTURE_PIXEL_COLOUR_H_
