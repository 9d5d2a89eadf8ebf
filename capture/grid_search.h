#ifndef SCANTAPE_CAPTURE_GRID_SEARCH_H_
#define SCANTAPE_CAPTURE_GRID_SEARCH_H_

// Finds where the sender's screen lies in a frame of any size from 320 x 200
// to 3840 x 2160 and any scale from 0.5 to 7 on each axis: the cell pitch
// and phase come from where cell edges fall (the green channel's gradient
// summed along rows and columns, scored against combs of every pitch), then
// a small local search keeps the geometry that decodes and is furthest from
// failing. With the scale fixed, the same search tries every whole-pixel
// offset within kGridSearchReach, as a fixed-scale alignment search does.
//
// Every geometry tried is one more try at the control block's 16-bit sum:
// a damaged or torn screen, tried at thousands of geometries, passes it
// somewhere by chance. A decode found by searching therefore counts only
// where the frame has room: where the geometries around it read the very
// same cells, so that it lies on the sender's cells and not on a lucky
// boundary between them, and where the whole grid lies in the picture.
//
// The search's steps, each in its own file: edge_profile (where cell edges
// fall), comb (how well a pitch explains them), grid_pitch (the estimates
// on each axis), grid_trial (one geometry judged fast), grid_room (how far
// a decode may move), offset_window (the fixed-scale window of offsets);
// grid_stretch settles one grid on the searches of many frames.

#include <cstdint>
#include <span>
#include <vector>

#include "capture/alignment.h"
#include "capture/frame_decoder.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"
#include "capture/grid_pitch.h"
#include "capture/grid_room.h"
#include "capture/offset_window.h"

// With the scale fixed, offsets are tried up to this many pixels each way:
// as far as the alignment search reaches.
constexpr int kGridSearchReach = kAlignmentReach;

// What to search for.
struct GridSearchOptions {
  // The control block must hold this frame number; 0 for the one it holds.
  std::uint8_t frame_number = 0;
  // Only the scale (fixed_ax, fixed_ay), offsets from the frame's centre.
  bool fixed_scale = false;
  double fixed_ax = 1;
  double fixed_ay = 1;
};

// What the search found.
struct GridSearch : OffsetWindow {
  // Some geometry decodes with room enough (with the scale fixed: some
  // offset decodes); |best| is then the centre of the region where the
  // frame reads the same cells, measured on each axis, offset and scale.
  bool found = false;
  GridGeometry best;
  // The fewest frame pixels the offset may move, on each axis, and the
  // smallest per cent the scale may change about the grid's centre, before
  // the frame stops reading the same cells at |best|.
  double room_x_pixels = 0, room_y_pixels = 0;
  double room_x_percent = 0, room_y_percent = 0;
  // The same room in cells, and whether it is enough (GridRoom::enough):
  // always so for a found search with the scale free. With the scale fixed
  // they are left unset, for measure_best_room() to fill when they are
  // needed: the whole-pixel window alone tells whether a capture is aligned.
  double room_x_cells = 0, room_y_cells = 0;
  bool room_enough = false;
  // The least of the room in cells of offset and of scale on either axis
  // (GridRoom::least_cells()).
  double room_least_cells = 0;
  // Distinct decodes that had no room, refused as chance, and the most
  // room any of them had, in cells (GridRoom::least_cells()).
  int refused = 0;
  double refused_room_cells = 0;
  // The frame number the control block holds at |best|.
  std::uint8_t frame = 0;

  // Geometries a whole cell apart both decode: |best| and |other|. Nothing
  // can say which is meant.
  bool ambiguous = false;
  GridGeometry other;

  // When nothing decodes, the nearest miss: the geometry tried with the
  // fewest invalid cells, how many it had, the control block read there
  // (when every cell was valid), and the frame edge that cut it, if any.
  // A grid inside the picture (grid_inside()) comes before any other:
  // |nearest_inside| says whether one was tried.
  GridGeometry nearest;
  int nearest_invalid_cells = kSampledCells;
  ControlBlock nearest_control = {};
  FrameEdge nearest_cut = FrameEdge::kNone;
  bool nearest_inside = false;

  // How many geometries were judged on every sampled cell while the grid
  // was looked for: what a search costs, most on a frame that shows no
  // whole grid.
  int trials = 0;

  // With the scale fixed, the window of whole-pixel offsets that decode
  // (offsets beyond kGridSearchReach count as failing), and |best| is the
  // grid at rest moved by (best_dx, best_dy); room is also given as
  // room_x_pixels and room_y_pixels.
};

// Searches |frame| for the geometries under which it decodes. With the
// scale fixed at 1 on a 640 x 480 frame, the offsets are judged on bitmaps
// by search_alignment(), whatever the frame's row stride.
GridSearch search_grid(const FrameView& frame,
                       const GridSearchOptions& options);

// Fills the room fields of |search| (room_x_cells to room_least_cells) by
// measure_room() at its best geometry, when it found one: for a search with
// the scale fixed, which leaves them unset.
void measure_best_room(const FrameView& frame, std::uint8_t frame_number,
                       GridSearch& search);

// The fixed-scale search judged offset by offset, by decodes_at(): what
// search_grid() does with the scale fixed on any other frame size or
// scale, and a check on the bitmap engine, which must give the same.
GridSearch search_offsets(const FrameView& frame,
                          const GridSearchOptions& options);

#endif  // SCANTAPE_CAPTURE_GRID_SEARCH_H_
