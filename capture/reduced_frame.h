#ifndef SCANTAPE_CAPTURE_REDUCED_FRAME_H_
#define SCANTAPE_CAPTURE_REDUCED_FRAME_H_

// A large picture reduced for searching: halved, quartered, ... by box
// averaging until its long side is short enough, the scale kept. A grid
// is looked for on the reduced copy, where a phone's still of 4032 x 3024
// or 8192 x 8192 shows its cells at the scales the search knows, and then
// sampled at full resolution, where every rule is judged.
//
// Reduced pixel (i, j) covers the full picture's pixels |factor| i to
// |factor| (i + 1) - 1 across and |factor| j to |factor| (j + 1) - 1 down;
// the last column and row of a picture whose sides are not multiples of
// |factor| cover what is left. A point x, y of the reduced copy (in pixel
// units, its pixels' edges at whole numbers) is x * factor, y * factor of
// the full picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame_view.h"
#include "capture/grid_geometry.h"

// The reduced copy of a picture, or the picture itself when it is small
// enough.
struct ReducedFrame {
  // Full pixels across and down each reduced pixel covers: a power of two,
  // 1 when the picture needed no reduction.
  int factor = 1;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The reduced pixels, blue, green, red, top row first, no fill; empty
  // when |factor| is 1.
  std::vector<std::uint8_t> bgr;
  // With |factor| 1, the picture itself, borrowed: no pixel is copied.
  FrameView full;

  // The picture to search: the reduced pixels, or the picture itself.
  FrameView view() const {
    if (factor == 1) return full;
    return FrameView{bgr.data(), width, height,
                     static_cast<std::ptrdiff_t>(width) * 3};
  }
};

// Reduces |frame| by the smallest power of two that brings its long side
// to at most |most_long_side| pixels, each reduced pixel the average of the
// full pixels it covers (each component rounded to the nearest level);
// with factor 1 nothing is copied and |reduced| borrows |frame|. False,
// |reduced| empty, for an empty frame or a |most_long_side| below 1.
bool reduce_frame(const FrameView& frame, std::int32_t most_long_side,
                  ReducedFrame& reduced);

// |geometry| found on a copy reduced by |factor|, as it maps the full
// picture.
GridGeometry full_geometry(const GridGeometry& geometry, int factor);

#endif  // SCANTAPE_CAPTURE_REDUCED_FRAME_H_
