#include "capture/pixel_colour.h"

bool is_high(std::uint8_t component) { return component >= kComponentHigh; }

int component_margin(std::uint8_t component) {
  return is_high(component) ? component - kComponentHigh + 1
                            : kComponentHigh - component;
}

bool is_green(const std::uint8_t* pixel) { return cell_value(pixel) == 1; }

bool is_black(const std::uint8_t* pixel) { return cell_value(pixel) == 0; }
