#ifndef SCANTAPE_CAPTURE_FRAME_VIEW_H_
#define SCANTAPE_CAPTURE_FRAME_VIEW_H_

// A picture of any size as the judging code sees it: rows of pixels of 3
// bytes (blue, green, red), top row first, |row_stride| bytes from the start
// of one row to the start of the next. A negative stride walks rows stored
// bottom-up, as a capture's pixel data is, without copying them.

#include <cstddef>
#include <cstdint>

#include "capture/sampling_grid.h"

struct FrameView {
  // The first byte (blue) of the top row's first pixel.
  const std::uint8_t* top_row = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t row_stride = 0;

  // The first byte of the pixel in column |x|, row |y| from the top; both
  // must lie in the picture.
  const std::uint8_t* pixel(std::int32_t x, std::int32_t y) const {
    return top_row + y * row_stride + static_cast<std::ptrdiff_t>(x) * 3;
  }
};

// A capture's pixel data (kCapturePixelDataBytes, stored bottom-up) seen
// top row first.
inline FrameView capture_view(const std::uint8_t* pixels) {
  const auto row = static_cast<std::ptrdiff_t>(kCaptureRowBytes);
  return FrameView{pixels + (kCaptureHeight - 1) * row, kCaptureWidth,
                   kCaptureHeight, -row};
}

#endif  // SCANTAPE_CAPTURE_FRAME_VIEW_H_
