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
#include "capture/offset_window.h"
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

// The offsets within kAlignmentReach under which a capture decodes: tries
// all (2 kAlignmentReach + 1)^2 offsets; |frame_number| as for
// decodes_moved(), with the same answer at every offset. Each reachable
// pixel is judged once, by cell_values(), into bitmaps; the dx under which
// every cell of a dy is valid are then an AND of shifted bitmap words, and
// an offset that samples the same bits as a neighbour that decodes, or
// does not, gets its verdict without a decode.
OffsetWindow search_alignment(const std::uint8_t* pixels,
                              std::uint8_t frame_number);

#endif  // SCANTAPE_CAPTURE_ALIGNMENT_H_
