#include "capture/grid_trial.h"

#include <algorithm>
#include <cstddef>

#include "capture/pixel_colour.h"

namespace {

// The last row of sampled cells but one: the lowest that is whole.
constexpr std::size_t kLastWholeRow = kLastSampledGridRow - 1;

// The sampled cells in the order a trial reads them: the grid's edges
// first, where a grid that is off lands on the border, then the control
// block, then the rest, so that a geometry that cannot decode is given up
// after a few cells.
constexpr std::array<std::uint16_t, kSampledCells> kTrialOrder = [] {
  std::array<std::uint16_t, kSampledCells> order = {};
  std::array<bool, kSampledCells> taken = {};
  std::size_t n = 0;
  const auto take = [&](std::size_t cell) {
    if (taken[cell]) return;
    taken[cell] = true;
    order[n++] = static_cast<std::uint16_t>(cell);
  };
  for (std::size_t c = 0; c < kGridColumns; ++c) {
    take(c);
    take(kLastWholeRow * kGridColumns + c);
  }
  for (std::size_t r = 1; r < kLastWholeRow; ++r) {
    take(r * kGridColumns);
    take(r * kGridColumns + kGridColumns - 1);
  }
  for (std::size_t cell = kPayloadBytes * 8; cell < kSampledCells; ++cell)
    take(cell);
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) take(cell);
  return order;
}();

}  // namespace

Trial try_geometry(const FrameView& frame, const GridGeometry& g,
                   std::uint8_t frame_number, int enough) {
  Trial t;
  // Byte offsets of each sampled column and row, worked out once: a cell's
  // pixel is then one addition away, and only the cells read are looked up.
  GridOffsets offsets;
  if (!map_grid_offsets(frame, g, offsets, t.cut)) return t;
  const auto& columns = offsets.columns;
  const auto& rows = offsets.rows;
  t.fits = true;
  t.inside = grid_inside(g, frame.width, frame.height);
  const int give_up = std::max(enough, 1);
  CellValues& values = t.values;
  t.invalid = 0;
  for (const std::uint16_t cell : kTrialOrder) {
    const int v = cell_value(frame.top_row + rows[cell / kGridColumns] +
                             columns[cell % kGridColumns]);
    values[cell] = static_cast<std::int8_t>(v);
    if (v < 0 && ++t.invalid >= give_up) return t;
  }
  t.whole = true;
  std::array<std::uint8_t, kPayloadBytes> payload = {};
  for (std::size_t byte = 0; byte < kPayloadBytes + kControlBytes; ++byte) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 8; ++i)
      value = value << 1 | static_cast<unsigned>(values[byte * 8 + i] > 0);
    (byte < kPayloadBytes ? payload[byte] : t.control[byte - kPayloadBytes]) =
        static_cast<std::uint8_t>(value);
  }
  t.decodes = t.invalid == 0 &&
              control_decodes(t.control, payload_sum(payload), frame_number);
  if (t.decodes) t.frame = t.control[2];
  return t;
}

bool reads_same(const FrameView& frame, const GridGeometry& g,
                const CellValues& values) {
  GridOffsets offsets;
  FrameEdge cut = FrameEdge::kNone;
  if (!map_grid_offsets(frame, g, offsets, cut)) return false;
  const auto& columns = offsets.columns;
  const auto& rows = offsets.rows;
  for (const std::uint16_t cell : kTrialOrder) {
    const int v = cell_value(frame.top_row + rows[cell / kGridColumns] +
                             columns[cell % kGridColumns]);
    if (v < 0 || (v > 0) != (values[cell] > 0)) return false;
  }
  return true;
}
