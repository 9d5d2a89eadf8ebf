#include "capture/grid_stretch.h"

#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "capture/grid_search.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

// A 720 x 576 grabber's grid: the sender's screen 2 x 2 from x 40, y 88.
GridGeometry pal_grid() {
  GridGeometry g;
  g.ax = 1;
  g.bx = 40;
  g.ay = 400.0 / 480;
  g.by = 88;
  return g;
}

// |g| moved by |columns| and |rows| of its cells.
GridGeometry moved(GridGeometry g, double columns, double rows) {
  g.bx += columns * g.ax * kCanonicalCellWidth;
  g.by += rows * g.ay * kCanonicalCellHeight;
  return g;
}

// |g| zoomed by |factor| about the grid's centre.
GridGeometry zoomed(GridGeometry g, double factor) {
  const double cx = kCanonicalGridLeft + 20 * kCanonicalCellWidth;
  const double cy = kCanonicalGridTop + 12.5 * kCanonicalCellHeight;
  const double x = g.ax * cx + g.bx, y = g.ay * cy + g.by;
  g.ax *= factor;
  g.ay *= factor;
  g.bx = x - g.ax * cx;
  g.by = y - g.ay * cy;
  return g;
}

// A grid moved by whole cells is a whole cell or more apart from where it
// was, and lands where the cells' pitch puts it.
TEST(GridStretchTest, MovedByCellsIsWholeCellsAway) {
  const GridGeometry g = pal_grid();
  EXPECT_FALSE(whole_cells_apart(moved_by_cells(g, 0, 0), g));
  const int moves[][2] = {{1, 0}, {0, -1}, {-2, 1}, {2, 2}};
  for (const auto& m : moves) {
    const GridGeometry at = moved_by_cells(g, m[0], m[1]);
    EXPECT_TRUE(whole_cells_apart(at, g)) << m[0] << " " << m[1];
    const GridGeometry expected = moved(g, m[0], m[1]);
    EXPECT_DOUBLE_EQ(at.bx, expected.bx);
    EXPECT_DOUBLE_EQ(at.by, expected.by);
    EXPECT_EQ(at.ax, g.ax);
    EXPECT_EQ(at.ay, g.ay);
  }
}

// Which grids are a whole cell apart, which one stretch, and which start
// a stretch of their own.
TEST(GridStretchTest, TellsWholeCellMovesFromStretchesAndFromOneGrid) {
  struct Case {
    const char* name;
    GridGeometry found;
    bool whole_cells;
    bool same;
  };
  const GridGeometry at = pal_grid();
  const Case cases[] = {
      {"the same grid", at, false, true},
      {"a fifth of a cell", moved(at, 0.2, -0.2), false, true},
      {"half a cell across", moved(at, 0.5, 0), false, false},
      {"half a cell down", moved(at, 0, 0.5), false, false},
      {"a whole cell across", moved(at, 1, 0), true, false},
      {"two cells up", moved(at, 0, -2), true, false},
      {"three quarters of a cell", moved(at, 0.75, 0), true, false},
      {"zoomed by half a per cent", zoomed(at, 1.005), false, true},
      {"zoomed by 7 %", zoomed(at, 1.07), false, false},
      {"zoomed by 7 % and a cell across", moved(zoomed(at, 1.07), 1, 0), false,
       false},
      {"zoomed by 2 % and a cell across", moved(zoomed(at, 1.02), 1, 0), true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(whole_cells_apart(c.found, at), c.whole_cells);
    EXPECT_EQ(same_grid(c.found, at), c.same);
    GridSearch search;
    search.found = true;
    search.best = c.found;
    EXPECT_EQ(starts_stretch(at, search), !c.whole_cells);
    search.ambiguous = true;
    EXPECT_FALSE(starts_stretch(at, search));
    search.ambiguous = false;
    search.found = false;
    EXPECT_FALSE(starts_stretch(at, search));
  }
}

// A search that found nothing shows a grid only when its nearest miss read
// every cell valid inside the picture.
TEST(GridStretchTest, ShowsAGridWhenOnlyTheControlBlockFailed) {
  GridSearch search;
  search.nearest_invalid_cells = 0;
  search.nearest_control = {1, 2, 7, 0};
  EXPECT_TRUE(shows_grid(search));
  search.nearest_cut = FrameEdge::kRight;
  EXPECT_FALSE(shows_grid(search));
  search.nearest_cut = FrameEdge::kNone;
  search.nearest_invalid_cells = 1;
  EXPECT_FALSE(shows_grid(search));
  search.nearest_invalid_cells = 0;
  search.found = true;
  EXPECT_FALSE(shows_grid(search));
}

// A blank screen, all black as a recording padded at its end is, reads
// every cell valid at any grid and passes its sum of 0, but names frame 0,
// which no frame holds: it shows no frame that could be lost.
TEST(GridStretchTest, ABlankScreenShowsNoGridOfAFrame) {
  const std::vector<std::uint8_t> zeros(kFramePayload, 0);
  Screen blank = frame_screen(zeros.data(), {0, 0, 0, 0});
  blank.border = kPaintBlack;
  const SimulatedFrame frame = render_screen(
      blank, 720, 576, ScreenPlacement{40, 88, 640, 400}, Resampling::kNearest);
  GridSearch search = search_grid(frame.view(), GridSearchOptions{});
  EXPECT_FALSE(search.found);
  EXPECT_EQ(search.nearest_invalid_cells, 0);
  EXPECT_FALSE(shows_grid(search));
  // The same miss naming a frame is a screen that may be a frame lost.
  search.nearest_control[2] = 3;
  EXPECT_TRUE(shows_grid(search));
}

// The frames of one chain settle on one geometry that decodes them all, an
// odd frame (shifted by a loose connector) outvoted, and a frame that came
// later decodes under the geometry the first ones settled on.
TEST(GridStretchTest, SettlesOnTheGeometryOfMostFrames) {
  // A PAL grabber's 720 x 576 frames, bilinear and a little blurred.
  std::vector<SimulatedFrame> frames;
  for (unsigned k = 0; k < 6; ++k) {
    const auto payload = random_payload(100 + k);
    ScreenPlacement placement = {92, 84, 566, 400};
    if (k == 2) placement.left += 7;
    Screen screen =
        frame_screen(payload.data(), static_cast<std::uint8_t>(k + 1));
    screen.border = kPaintBorder;
    frames.push_back(
        render_screen(screen, 720, 576, placement, Resampling::kBilinear));
    blur_frame(frames.back(), 0.8);
  }
  std::vector<GridSearch> searches;
  for (const SimulatedFrame& f : frames) {
    searches.push_back(search_grid(f.view(), GridSearchOptions{}));
    ASSERT_TRUE(searches.back().found);
  }
  const SettledGeometry first = settle_geometry(std::span(searches.data(), 2));
  ASSERT_TRUE(first.found);
  EXPECT_TRUE(decodes_at(frames[5].view(), first.geometry, 6));
  const SettledGeometry all = settle_geometry(searches);
  ASSERT_TRUE(all.found);
  EXPECT_EQ(all.frames, 5);
  EXPECT_GT(all.room_pixels, 0);
  for (std::size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(decodes_at(frames[k].view(), all.geometry,
                         static_cast<std::uint8_t>(k + 1)),
              k != 2)
        << k;
  EXPECT_FALSE(settle_geometry(std::span<const GridSearch>()).found);
}

}  // namespace
