#include "capture/pixel_colour.h"

namespace {

bool is_high(std::uint8_t component) { return component >= kComponentHigh; }

}  // namespace

bool is_green(const std::uint8_t* pixel) {
  return !is_high(pixel[0]) && is_high(pixel[1]) && !is_high(pixel[2]);
}

bool is_black(const std::uint8_t* pixel) {
  return !is_high(pixel[0]) && !is_high(pixel[1]) && !is_high(pixel[2]);
}
