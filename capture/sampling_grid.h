#ifndef SCANTAPE_CAPTURE_SAMPLING_GRID_H_
#define SCANTAPE_CAPTURE_SAMPLING_GRID_H_

#include <array>
#include <cstddef>
#include <cstdint>

// Geometry of a capture: 640 x 480 pixels of 3 bytes (blue, green, red),
// rows stored bottom-up, 1920 bytes a row with no fill bytes.
constexpr std::int32_t kCaptureWidth = 640;
constexpr std::int32_t kCaptureHeight = 480;
constexpr std::uint16_t kCaptureBitCount = 24;
constexpr std::size_t kPixelBytes = 3;
constexpr std::size_t kCaptureRowBytes = kCaptureWidth * kPixelBytes;
constexpr std::uint32_t kCapturePixelDataBytes =
    static_cast<std::uint32_t>(kCaptureRowBytes * kCaptureHeight);

// The screen of the 8-bit computer: 25 rows of 40 character cells, numbered
// row-major, cell n in grid row n / 40 and grid column n % 40.
constexpr int kGridColumns = 40;
constexpr int kGridRows = 25;
constexpr int kGridCells = kGridColumns * kGridRows;

// Pixel row (from the top) at which each grid row is sampled.
constexpr std::array<std::int32_t, kGridRows> kGridRowY = {
    73,  86,  100, 113, 127, 140, 154, 167, 181, 194, 208, 221, 235,
    249, 262, 276, 289, 303, 316, 330, 343, 357, 370, 384, 397};

// Pixel column (from the left) at which each grid column is sampled.
constexpr std::array<std::int32_t, kGridColumns> kGridColumnX = {
    95,  107, 120, 132, 145, 157, 170, 183, 195, 208, 220, 233, 246, 258,
    271, 283, 296, 309, 321, 334, 346, 359, 371, 384, 397, 409, 422, 434,
    447, 460, 472, 485, 497, 510, 523, 535, 548, 560, 573, 585};

// The one pixel that judges a cell: column x from the left edge, row y from
// the top edge of the capture.
struct SamplePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

using SamplingGrid = std::array<SamplePoint, kGridCells>;

// The sample point of every cell, in cell order.
SamplingGrid sampling_grid();

// Offset in the pixel data of the first byte (blue) of the pixel at |point|.
std::size_t pixel_offset(SamplePoint point);

#endif  // SCANTAPE_CAPTURE_SAMPLING_GRID_H_
