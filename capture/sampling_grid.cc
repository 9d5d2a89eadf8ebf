/*
 * Maps each cell to its sample point, and a point to its byte offset in the pixel data.
 */
#include "capture/sampling_grid.h"

SamplingGrid sampling_grid() {
  SamplingGrid grid;
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column)
      grid[static_cast<std::size_t>(row * kGridColumns + column)] =
          SamplePoint{kGridColumnX[static_cast<std::size_t>(column)],
                      kGridRowY[static_cast<std::size_t>(row)]};
  return grid;
}

std::size_t pixel_offset(SamplePoint point) {
  // Rows are stored bottom-up: the top row of the picture comes last.
  const auto stored_row =
      static_cast<std::size_t>(kCaptureHeight - 1 - point.y);
  // Point (95, 73) lies in stored row 406: 406 * 1920 + 95 * 3 = 779805.
  return stored_row * kCaptureRowBytes +
         static_cast<std::size_t>(point.x) * kPixelBytes;
}
