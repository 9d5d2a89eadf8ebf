#include "capture/grid_room.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"

namespace {

// The room of a painted capture at rest, whose cells alternate green and
// black along every row: the grid may move across until some sample point
// leaves its cell, which the cells' own edges give; a cell whose right part
// is painted the other colour from two pixels past its sample point cuts
// that to one and a half pixels, too little for a decode found by
// searching, though the capture still decodes there.
TEST(GridRoomTest, RoomIsHowFarTheCellsReadTheSame) {
  std::array<std::uint8_t, kFramePayload> payload;
  payload.fill(0xAA);
  const Screen screen = frame_screen(payload.data(), 9);
  std::vector<std::uint8_t> capture = capture_bytes(screen);
  double expected = 1e9;
  for (int c = 0; c < kGridColumns; ++c) {
    const CellArea a = cell_area(c);
    const double x = kGridColumnX[static_cast<std::size_t>(c)];
    expected = std::min({expected, x + 0.5 - a.left, a.right + 0.5 - x});
  }
  const GridRoom whole =
      measure_room(capture_view(capture.data() + 54), GridGeometry{}, 9);
  ASSERT_TRUE(whole.decodes);
  EXPECT_EQ(whole.frame, 9);
  EXPECT_TRUE(whole.inside);
  EXPECT_TRUE(whole.enough);
  EXPECT_NEAR(whole.x_pixels, expected, 0.07);
  EXPECT_NEAR(whole.x_cells, whole.x_pixels / kCanonicalCellWidth, 1e-9);
  // Vertical neighbours are alike but for the last rows: more room down.
  EXPECT_GT(whole.y_cells, kLeastRoomCells);

  const int cell = 100;
  const CellArea a = cell_area(cell);
  const int x = kGridColumnX[cell % kGridColumns];
  const Rgb other = screen.cells[cell].green > 128 ? kPaintBlack : kPaintGreen;
  for (int px = x + 2; px <= a.right; ++px)
    for (int py = a.top; py <= a.bottom; ++py)
      set_capture_pixel(capture, px, py, other);
  const GridRoom cut =
      measure_room(capture_view(capture.data() + 54), GridGeometry{}, 9);
  ASSERT_TRUE(cut.decodes);
  EXPECT_NEAR(cut.x_pixels, 1.5, 0.07);
  EXPECT_FALSE(cut.enough);
  // Nothing decodes at a frame number the control block does not hold.
  EXPECT_FALSE(
      measure_room(capture_view(capture.data() + 54), GridGeometry{}, 8)
          .decodes);
}

}  // namespace
