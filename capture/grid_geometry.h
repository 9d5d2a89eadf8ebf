#ifndef SCANTAPE_CAPTURE_GRID_GEOMETRY_H_
#define SCANTAPE_CAPTURE_GRID_GEOMETRY_H_

// Where the sender's screen lies in a frame of any size: a map from the
// canonical 640 x 480 capture's pixel positions to the frame's, one scale
// and one offset on each axis, so that grabbers with non-square pixels,
// upscalers and emulator screenshots are all read by the same sampling
// grid.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/frame_judge.h"
#include "capture/frame_view.h"
#include "capture/sampling_grid.h"

namespace grid_geometry_detail {

// Least-squares slope of the sample positions against their index.
template <std::size_t N>
constexpr double fitted_pitch(const std::array<std::int32_t, N>& at) {
  double mean_i = (static_cast<double>(N) - 1) / 2, mean_x = 0;
  for (std::size_t i = 0; i < N; ++i) mean_x += at[i];
  mean_x /= static_cast<double>(N);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const double di = static_cast<double>(i) - mean_i;
    num += di * (at[i] - mean_x);
    den += di * di;
  }
  return num / den;
}

// Where the grid's first cell begins, the fitted line through the centres
// of the sample pixels being the centres of the cells.
template <std::size_t N>
constexpr double fitted_origin(const std::array<std::int32_t, N>& at) {
  double mean_x = 0;
  for (std::size_t i = 0; i < N; ++i) mean_x += at[i];
  mean_x /= static_cast<double>(N);
  const double mean_i = (static_cast<double>(N) - 1) / 2;
  return mean_x + 0.5 - fitted_pitch(at) * (mean_i + 0.5);
}

}  // namespace grid_geometry_detail

// The screen's cell grid in the canonical capture, as the sampling tables
// place it: the left and top edge of cell 0 and the width and height of a
// cell, in capture pixels.
constexpr double kCanonicalCellWidth =
    grid_geometry_detail::fitted_pitch(kGridColumnX);
constexpr double kCanonicalCellHeight =
    grid_geometry_detail::fitted_pitch(kGridRowY);
constexpr double kCanonicalGridLeft =
    grid_geometry_detail::fitted_origin(kGridColumnX);
constexpr double kCanonicalGridTop =
    grid_geometry_detail::fitted_origin(kGridRowY);

// Canonical position x maps to the frame's ax * x + bx, y to ay * y + by.
// The identity is the canonical chain.
struct GridGeometry {
  double ax = 1;
  double bx = 0;
  double ay = 1;
  double by = 0;
};

// The canonical grid's centre, about which scales are changed and where
// grids are compared, so that a small change of scale moves nothing.
constexpr double kCanonicalGridCentreX =
    kCanonicalGridLeft + kGridColumns / 2.0 * kCanonicalCellWidth;
constexpr double kCanonicalGridCentreY =
    kCanonicalGridTop + kGridRows / 2.0 * kCanonicalCellHeight;

// A grid may reach past the picture's edge by this much of a cell: its
// sample points, at the cells' centres, are then still well inside.
constexpr double kGridEdgeSlackCells = 0.25;

// Every row and column of cells of |geometry| lies in a |width| x |height|
// picture, to within kGridEdgeSlackCells of a cell.
bool grid_inside(const GridGeometry& geometry, std::int32_t width,
                 std::int32_t height);

namespace grid_geometry_detail {

// The frame pixel under the mapped centre of canonical pixel |at|.
inline std::int32_t mapped(double scale, double offset, std::int32_t at) {
  const double centre = scale * (static_cast<double>(at) + 0.5) + offset;
  // Far outside any frame: clamped so that the conversion stays defined.
  return static_cast<std::int32_t>(
      std::floor(std::clamp(centre, -1.0e9, 1.0e9)));
}

}  // namespace grid_geometry_detail

// The frame column that judges canonical column |x|: the one under the
// mapped centre of the canonical pixel. May lie outside the frame. Inline:
// every geometry judged maps its grid.
inline std::int32_t mapped_column(const GridGeometry& geometry,
                                  std::int32_t x) {
  return grid_geometry_detail::mapped(geometry.ax, geometry.bx, x);
}
// The frame row that judges canonical row |y|, the same way.
inline std::int32_t mapped_row(const GridGeometry& geometry, std::int32_t y) {
  return grid_geometry_detail::mapped(geometry.ay, geometry.by, y);
}

// The side of the frame that a mapped grid crosses, if any.
enum class FrameEdge { kNone, kLeft, kRight, kTop, kBottom };

// The last grid row that holds sampled cells: they reach into it only
// partly.
constexpr std::size_t kLastSampledGridRow = (kSampledCells - 1) / kGridColumns;

namespace grid_geometry_detail {

// Maps the sampled columns and rows of |geometry|, handing each to
// |on_column|(c, x) and |on_row|(r, y), and tests them against a |width| x
// |height| picture: the one body of map_grid() and map_grid_offsets().
template <typename OnColumn, typename OnRow>
inline bool map_grid_with(const GridGeometry& geometry, std::int32_t width,
                          std::int32_t height, FrameEdge& cut,
                          const OnColumn& on_column, const OnRow& on_row) {
  // One test a sample point on the common path, a point left of or above
  // the picture being a huge unsigned number; the first point outside ends
  // it, and only then is the edge told apart.
  const auto beyond = [](std::int32_t at, std::int32_t size) {
    return static_cast<std::uint32_t>(at) >= static_cast<std::uint32_t>(size);
  };
  cut = FrameEdge::kNone;
  bool inside = true;
  for (std::size_t c = 0; c < kGridColumns && inside; ++c) {
    const std::int32_t x = mapped_column(geometry, kGridColumnX[c]);
    on_column(c, x);
    inside = !beyond(x, width);
  }
  for (std::size_t r = 0; r <= kLastSampledGridRow && inside; ++r) {
    const std::int32_t y = mapped_row(geometry, kGridRowY[r]);
    on_row(r, y);
    inside = !beyond(y, height);
  }
  if (inside) {
    // The rows past the last sampled one, if any, are mapped, not tested.
    for (std::size_t r = kLastSampledGridRow + 1; r < kGridRows; ++r)
      on_row(r, mapped_row(geometry, kGridRowY[r]));
    return true;
  }
  bool left = false, right = false, top = false, bottom = false;
  for (std::size_t c = 0; c < kGridColumns; ++c) {
    const std::int32_t x = mapped_column(geometry, kGridColumnX[c]);
    left |= x < 0;
    right |= x >= width;
  }
  for (std::size_t r = 0; r <= kLastSampledGridRow; ++r) {
    const std::int32_t y = mapped_row(geometry, kGridRowY[r]);
    top |= y < 0;
    bottom |= y >= height;
  }
  cut = left     ? FrameEdge::kLeft
        : right  ? FrameEdge::kRight
        : top    ? FrameEdge::kTop
        : bottom ? FrameEdge::kBottom
                 : FrameEdge::kNone;
  return cut == FrameEdge::kNone;
}

}  // namespace grid_geometry_detail

// The frame columns and rows that the sampled cells of a geometry fall on.
// Left uninitialised: map_grid() fills every entry when it returns true.
struct MappedGrid {
  std::array<std::int32_t, kGridColumns> columns;
  std::array<std::int32_t, kGridRows> rows;
};

// Maps the sampled columns and rows of |geometry| into a |width| x |height|
// picture: false when a sample point falls outside it, with |cut| naming
// the edge it crosses (first left, right, top, bottom). Every judging of a
// frame at a geometry goes through this one test.
inline bool map_grid(const GridGeometry& geometry, std::int32_t width,
                     std::int32_t height, MappedGrid& grid, FrameEdge& cut) {
  return grid_geometry_detail::map_grid_with(
      geometry, width, height, cut,
      [&grid](std::size_t c, std::int32_t x) { grid.columns[c] = x; },
      [&grid](std::size_t r, std::int32_t y) { grid.rows[r] = y; });
}

// The byte offsets from |frame|'s top row of the sampled columns and rows:
// a cell's pixel is then one addition away. Left uninitialised:
// map_grid_offsets() fills every entry when it returns true.
struct GridOffsets {
  std::array<std::ptrdiff_t, kGridColumns> columns;
  std::array<std::ptrdiff_t, kGridRows> rows;
};

// map_grid() for |frame|, giving byte offsets in one pass: what the fast
// judgements of thousands of geometries use.
inline bool map_grid_offsets(const FrameView& frame,
                             const GridGeometry& geometry, GridOffsets& offsets,
                             FrameEdge& cut) {
  return grid_geometry_detail::map_grid_with(
      geometry, frame.width, frame.height, cut,
      [&offsets](std::size_t c, std::int32_t x) {
        offsets.columns[c] = static_cast<std::ptrdiff_t>(x) * 3;
      },
      [&offsets, &frame](std::size_t r, std::int32_t y) {
        offsets.rows[r] = y * frame.row_stride;
      });
}

// Fills |cells| with the frame pixels that judge each sampled cell at
// |geometry|. False when a mapped sample point falls outside the frame,
// with |cut| naming the edge it crosses (first left, right, top, bottom).
bool geometry_cell_pixels(const FrameView& frame, const GridGeometry& geometry,
                          CellPixels& cells, FrameEdge& cut);

// Judges every sampled cell of |frame| at |geometry| into |judgement|,
// |cells| holding the pixels judged. False, |judgement| left as it was,
// when a sample point falls outside the frame, |cut| naming the edge.
bool judge_at(const FrameView& frame, const GridGeometry& geometry,
              CellPixels& cells, FrameJudgement& judgement, FrameEdge& cut);
// The same, for callers that keep neither the pixels nor the edge.
bool judge_at(const FrameView& frame, const GridGeometry& geometry,
              FrameJudgement& judgement);

// Whether the frame decodes at |geometry|: every sampled cell valid and the
// control block matching |frame_number|, or, for 0, the frame number it
// holds. The same verdict as judge_frame() on geometry_cell_pixels(), but
// stops at the first invalid cell.
bool decodes_at(const FrameView& frame, const GridGeometry& geometry,
                std::uint8_t frame_number);

// How a canonical row is made from a frame row |width| pixels wide at a
// geometry: runs of canonical pixels whose frame pixels follow one another
// in the frame row, or that lie beyond it (black). Worked out once from the
// column map, the same for every row.
struct RectifyRuns {
  struct Run {
    std::size_t to = 0;        // byte offset in the canonical row
    std::ptrdiff_t from = -1;  // byte offset in the frame row, -1 for black
    std::size_t bytes = 0;
  };
  std::array<Run, kCaptureWidth> runs;
  std::size_t count = 0;
};

// The runs that rectify_frame() copies each row by, for frames |width|
// pixels wide at |geometry|.
void rectify_runs(const GridGeometry& geometry, std::int32_t width,
                  RectifyRuns& runs);

// Fills the kCaptureRowBytes of canonical row |out| from frame row |in|
// (blue, green, red, 3 bytes a pixel) by |runs|, every byte of it.
void rectify_row(const RectifyRuns& runs, const std::uint8_t* in,
                 std::uint8_t* out);

// The frame as the canonical capture under |geometry|: pixel data of
// kCapturePixelDataBytes stored bottom-up, each canonical pixel copied from
// the frame pixel under its mapped centre, black where that lies outside.
// Its sample pixels are exactly the frame's judged pixels.
void rectify_frame(const FrameView& frame, const GridGeometry& geometry,
                   std::span<std::uint8_t, kCapturePixelDataBytes> pixels);

#endif  // SCANTAPE_CAPTURE_GRID_GEOMETRY_H_
