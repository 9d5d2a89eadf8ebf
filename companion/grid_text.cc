#include "companion/grid_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace {

constexpr double kGridWidth = kGridColumns * kCanonicalCellWidth;
constexpr double kGridHeight = kGridRows * kCanonicalCellHeight;

// Reads one number at |at|: decimal, with an optional sign ('+' too, which
// from_chars does not take), no blank. False when there is none.
bool read_number(const char*& at, const char* end, double& value) {
  if (at != end && *at == '+') {
    ++at;
    if (at != end && *at == '-') return false;
  }
  const std::from_chars_result got = std::from_chars(at, end, value);
  if (got.ec != std::errc() || !std::isfinite(value)) return false;
  at = got.ptr;
  return true;
}

// Takes |word| at |at|; false when the text there is not |word|.
bool read_word(const char*& at, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - at) < word.size() ||
      std::string_view(at, word.size()) != word)
    return false;
  at += word.size();
  return true;
}

// Reads four numbers, each after its word in |words|, then the end or
// |tail| and the end.
bool read_rectangle(const std::string& text,
                    const std::array<std::string_view, 4>& words,
                    std::string_view tail, double (&values)[4]) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!read_word(at, end, words[i]) || !read_number(at, end, values[i]))
      return false;
  return at == end || (!tail.empty() && read_word(at, end, tail) && at == end);
}

}  // namespace

std::string grid_figure(double value) {
  const double tenths = std::round(value * 10);
  const double rounded = std::isfinite(tenths) ? tenths / 10 : value;
  // Wide enough for every finite double in fixed notation.
  char text[400];
  std::snprintf(text, sizeof text, "%.1f", rounded == 0 ? 0.0 : rounded);
  return text;
}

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

std::string grid_rectangle_text(const GridGeometry& geometry) {
  const GridRectangle r = grid_rectangle(geometry);
  return grid_place_text(geometry) + ", " + grid_figure(r.width) + " x " +
         grid_figure(r.height) + " pixels";
}

std::string grid_text(const GridGeometry& geometry) {
  return "grid: 40 x 25 cells at " + grid_rectangle_text(geometry);
}

std::string grid_place_text(const GridGeometry& geometry) {
  const GridRectangle r = grid_rectangle(geometry);
  return "x " + grid_figure(r.x) + ", y " + grid_figure(r.y);
}

bool parse_grid_rectangle(const std::string& text, GridRectangle& rectangle) {
  double values[4] = {};
  if (!read_rectangle(text, {"", ",", ",", ","}, "", values) &&
      !read_rectangle(text, {"x ", ", y ", ", ", " x "}, " pixels", values))
    return false;
  if (!(values[2] > 0) || !(values[3] > 0)) return false;
  rectangle = GridRectangle{values[0], values[1], values[2], values[3]};
  return true;
}
