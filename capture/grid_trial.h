#ifndef SCANTAPE_CAPTURE_GRID_TRIAL_H_
#define SCANTAPE_CAPTURE_GRID_TRIAL_H_

// One geometry judged fast, as the grid search tries thousands of them: the
// sampled cells read in an order that gives up a geometry that cannot
// decode after a few cells, and read again against what they read once, as
// the room is measured.

#include <array>
#include <cstdint>

#include "capture/frame_decoder.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"

// One geometry tried: what the frame gives there. |invalid| counts every
// invalid cell when |whole|, else it is only as many as were enough to
// give up.
struct Trial {
  bool fits = false;
  // Every row and column of cells lies in the picture (grid_inside()).
  bool inside = false;
  FrameEdge cut = FrameEdge::kNone;
  int invalid = kSampledCells;
  bool whole = false;
  ControlBlock control = {};
  std::uint8_t frame = 0;
  bool decodes = false;
  // What each cell read when |whole|: 1 green, 0 black, -1 invalid.
  std::array<std::int8_t, kSampledCells> values = {};
};

// The cells a frame reads at a geometry, each 1 (green) or 0 (black).
using CellValues = std::array<std::int8_t, kSampledCells>;

// What the frame gives at |g|. The cells are read until |enough| of them
// are invalid (at least one): a geometry with that many cannot decode, and
// the caller has no use for its count. |frame_number| as for decodes_at().
Trial try_geometry(const FrameView& frame, const GridGeometry& g,
                   std::uint8_t frame_number, int enough = kSampledCells + 1);

// Reads the cells of |frame| at |g| against |values|: true when every
// sampled cell is valid and reads the same, stopping at the first that
// does not (the grid's edges first).
bool reads_same(const FrameView& frame, const GridGeometry& g,
                const CellValues& values);

#endif  // SCANTAPE_CAPTURE_GRID_TRIAL_H_
