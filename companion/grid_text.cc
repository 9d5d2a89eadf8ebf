/*
 * Converts between a grid geometry (a scale and an offset per axis) and the pixel rectangle its
 * cells cover, and turns that rectangle into text and back. Printing goes through grid_rectangle()
 * and one_decimal(); in the other direction parse_grid_rectangle() checks the sizes that
 * rectangle_geometry() divides into scales.
 */
#include "companion/grid_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace {

constexpr double kGridWidth = kGridColumns * kCanonicalCellWidth;
constexpr double kGridHeight = kGridRows * kCanonicalCellHeight;

// |value| with one decimal; a value that rounds to zero is shown as 0.0,
// never as -0.0.
std::string one_decimal(double value) {
  // For -0.01 the rounding gives -0, which compares equal to 0 and so is swapped for a plain 0.0.
  const double rounded = std::round(value * 10) / 10;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", rounded == 0 ? 0.0 : rounded);
  return text;
}

}  // namespace

GridRectangle grid_rectangle(const GridGeometry& geometry) {
  GridRectangle r;
  r.x = geometry.ax * kCanonicalGridLeft + geometry.bx;
  r.y = geometry.ay * kCanonicalGridTop + geometry.by;
  r.width = geometry.ax * kGridWidth;
  r.height = geometry.ay * kGridHeight;
  return r;
}

GridGeometry rectangle_geometry(const GridRectangle& rectangle) {
  GridGeometry g;
  g.ax = rectangle.width / kGridWidth;
  g.ay = rectangle.height / kGridHeight;
  // The offsets need the scales found above: each is what remains once the scaled canonical edge
  // is taken off.
  g.bx = rectangle.x - g.ax * kCanonicalGridLeft;
  g.by = rectangle.y - g.ay * kCanonicalGridTop;
  return g;
}

std::string grid_text(const GridGeometry& geometry) {
  const GridRectangle r = grid_rectangle(geometry);
  return "grid: 40 x 25 cells at " + grid_place_text(geometry) + ", " +
         one_decimal(r.width) + " x " + one_decimal(r.height) + " pixels";
}

std::string grid_place_text(const GridGeometry& geometry) {
  const GridRectangle r = grid_rectangle(geometry);
  return "x " + one_decimal(r.x) + ", y " + one_decimal(r.y);
}

bool parse_grid_rectangle(const std::string& text, GridRectangle& rectangle) {
  double values[4] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == end || *at != ',') return false;
      ++at;
    }
    // A number may have a leading '+', which from_chars does not take;
    // no blank is taken anywhere.
    if (at != end && *at == '+') {
      ++at;
      // Without this "+-5" would pass as -5.
      if (at != end && *at == '-') return false;
    }
    const std::from_chars_result got = std::from_chars(at, end, values[i]);
    // from_chars also takes "inf" and "nan", so finiteness is checked apart.
    if (got.ec != std::errc() || !std::isfinite(values[i])) return false;
    at = got.ptr;
  }
  if (at != end || !(values[2] > 0) || !(values[3] > 0)) return false;
  // Set only once every check has passed, so a refused text leaves the caller's rectangle alone.
  rectangle = GridRectangle{values[0], values[1], values[2], values[3]};
  return true;
}
