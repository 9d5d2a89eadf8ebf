#ifndef SCANTAPE_CAPTURE_ALIGNMENT_H_
#define SCANTAPE_CAPTURE_ALIGNMENT_H_

// Finds how far the sampling grid may move over a capture and still decode
// it: a capture that is shifted on screen decodes only under a moved grid,
// and one whose grid sits near the edge of that window is fragile. Moving
// the grid moves every sample point by the same amount: one offset is
// tested by one constant added to precomputed cell offsets, and the search
// over all offsets tests whole rows of them at once on bitmaps.

#include <array>
#include <cstddef>
#include <cstdint>

#include "capture/frame_decoder.h"
#include "capture/sampling_grid.h"

// The grid is tried moved by up to this many pixels in each direction.
constexpr int kAlignmentReach = 32;

// Cells along the edges of the sampled part of the grid: rows 0 and 24,
// columns 0 and 39, and the last sampled cells of row 23.
constexpr std::size_t kEdgeCells = 2 * kGridColumns + 2 * kGridRows;

// Offset in the pixel data (kCapturePixelDataBytes, stored bottom-up) of the
// pixel that judges each sampled cell, grid at rest, worked out once.
struct CellOffsets {
  std::array<std::ptrdiff_t, kSampledCells> cell = {};
  // The edge cells' offsets, corners first: a grid moved off the screen's
  // cells lands on the border there first.
  std::array<std::ptrdiff_t, kEdgeCells> edge = {};
  std::size_t edge_count = 0;
};

CellOffsets cell_offsets();

// What the offsets of cell_offsets() move by when the grid moves right by
// |dx| and down by |dy|.
std::ptrdiff_t grid_shift(int dx, int dy);

// Every sample point of the grid moved by (|dx|, |dy|) lies in the picture.
bool moved_grid_fits(int dx, int dy);

// The decoder's verdict on a capture's pixel data with the grid moved by
// (|dx|, |dy|): every cell valid and the control block matching
// |frame_number|, or, when |frame_number| is 0, matching the frame number
// it holds (which must not be 0). Same answer as judge_frame() on
// capture_cell_pixels() for that offset, but stops at the first invalid
// cell, visiting the cells at the grid's edges first.
bool decodes_moved(const std::uint8_t* pixels, const CellOffsets& offsets,
                   int dx, int dy, std::uint8_t frame_number);

// The offsets, within kAlignmentReach, under which a capture decodes.
struct AlignmentSearch {
  // How many offsets decode; 0 when none does, and the rest is then unset.
  int decoding = 0;
  // The smallest rectangle holding every offset that decodes.
  int left = 0, right = 0, top = 0, bottom = 0;
  // Its centre, rounded down. It need not decode: a bad pixel may sit
  // under the grid there.
  int centre_dx = 0, centre_dy = 0;
  // The offset furthest from any offset that fails, by the largest square
  // of decoding offsets centred on it (offsets beyond kAlignmentReach
  // count as failing); ties go to the rest position, then to the one
  // nearest the centre, then to the least move. It decodes, whenever any
  // offset does.
  int best_dx = 0, best_dy = 0;
  // How far the grid may move from the best offset, in every direction
  // at once, and still decode: 0 when its neighbours fail.
  int room = 0;
  // The same for the grid at rest; -1 when it does not decode.
  int rest_room = -1;
  // The grid at rest decodes.
  bool at_rest = false;

  // Every offset of the rectangle decodes, not only some.
  bool whole() const {
    return decoding == (right - left + 1) * (bottom - top + 1);
  }
  // The fewest pixels the grid at rest is from leaving the rectangle; below
  // 0 when it lies outside.
  int rest_inset() const;
};

// Tries all (2 kAlignmentReach + 1)^2 offsets; |frame_number| as for
// decodes_moved(), with the same answer at every offset. Each reachable
// pixel is judged once, by cell_values(), into bitmaps; the dx under which
// every cell of a dy is valid are then an AND of shifted bitmap words, and
// an offset that samples the same bits as a neighbour that decodes, or
// does not, gets its verdict without a decode.
AlignmentSearch search_alignment(const std::uint8_t* pixels,
                                 std::uint8_t frame_number);

#endif  // SCANTAPE_CAPTURE_ALIGNMENT_H_
