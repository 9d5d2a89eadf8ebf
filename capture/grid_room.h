#ifndef SCANTAPE_CAPTURE_GRID_ROOM_H_
#define SCANTAPE_CAPTURE_GRID_ROOM_H_

// How far a geometry may move, in offset and in scale on each axis, while
// the frame reads the very same cells: a decode that lies on the sender's
// cells has room, one on a lucky boundary between them has none.

#include <cstdint>

#include "capture/frame_view.h"
#include "capture/grid_geometry.h"
#include "capture/grid_trial.h"

// The least room a searched decode must have, in cells: the grid moved by
// this much of a cell either way on each axis, and scaled about its centre
// until its outermost sampled cells move by as much, reads the same cells.
// Whole screens of every chain measured (crisp, analog, JPEG, x264, real
// ffmpeg scaling) have at least 0.39 on every axis (the table printed by
// GridSearchTest.TheGridFoundIsTheSendersOnEveryChain). A chance decode
// sits where sample points straddle cell edges, and a grid moved a little
// reads other cells: over thousands of torn, damaged, noise and flat frames
// the most room one had was under 0.05 (scantape_chance_sweep_bench). The
// bound lies between, over twice from either.
constexpr double kLeastRoomCells = 0.15;

// How far a geometry may move while the frame reads the same cells there.
struct GridRoom {
  // The frame decodes at the geometry (as the frame number asked for, or
  // any), and every row and column of cells lies in the picture.
  bool decodes = false;
  bool inside = false;
  std::uint8_t frame = 0;
  // The least each way, on each axis: the offset in frame pixels and in
  // cells, the scale in per cent about the grid's centre and in cells
  // moved at the outermost sampled cells.
  double x_pixels = 0, y_pixels = 0;
  double x_cells = 0, y_cells = 0;
  double x_percent = 0, y_percent = 0;
  double x_scale_cells = 0, y_scale_cells = 0;
  // Room enough: at least kLeastRoomCells on all four, the grid in the
  // picture, and every neighbour at that bound (offsets each way and both
  // ways at once, scales each way) reading the same cells.
  bool enough = false;

  // The least of the four, in cells.
  double least_cells() const;
};

// The room of the frame at |geometry|; |frame_number| as for decodes_at().
GridRoom measure_room(const FrameView& frame, const GridGeometry& geometry,
                      std::uint8_t frame_number);

// The sampled cells furthest from the grid's centre, in cells from it to
// their centres: a scale change of s per cent moves them by s / 100 of
// this many cells.
constexpr double kOutermostColumnCells = kGridColumns / 2.0 - 0.5;
constexpr double kOutermostRowCells = kGridRows / 2.0 - 0.5;

// Moves |g| to the centre of the region where |frame| reads |values|.
void centre_region(const FrameView& frame, GridGeometry& g,
                   const CellValues& values);

// The room of |frame| at |g|, where it reads |values|.
GridRoom room_of(const FrameView& frame, const GridGeometry& g,
                 const CellValues& values);

#endif  // SCANTAPE_CAPTURE_GRID_ROOM_H_
