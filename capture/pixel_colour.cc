#include "capture/pixel_colour.h"

bool is_high(std::uint8_t component) { return component >= kComponentHigh; }

int component_margin(std::uint8_t component) {
  return is_high(component) ? component - kComponentHigh + 1
                            : kComponentHigh - component;
}

bool is_green(const std::uint8_t* pixel) {
  return !is_high(pixel[0]) && is_high(pixel[1]) && !is_high(pixel[2]);
}

bool is_black(const std::uint8_t* pixel) {
  return !is_high(pixel[0]) && !is_high(pixel[1]) && !is_high(pixel[2]);
}
