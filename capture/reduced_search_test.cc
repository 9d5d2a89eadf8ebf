#include "capture/reduced_search.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/pixel_colour.h"
#include "capture/reduced_frame.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"

namespace {

// The geometry that puts the canonical grid where the placement put the
// sender's screen.
GridGeometry placed_geometry(const ScreenPlacement& p) {
  GridGeometry g;
  g.ax = p.width / (kGridColumns * kCanonicalCellWidth);
  g.bx = p.left - g.ax * kCanonicalGridLeft;
  g.ay = p.height / (kGridRows * kCanonicalCellHeight);
  g.by = p.top - g.ay * kCanonicalGridTop;
  return g;
}

std::vector<std::uint8_t> payload() {
  std::vector<std::uint8_t> p(kFramePayload);
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(i * 29 + 3);
  return p;
}

SimulatedFrame still(int width, int height, const ScreenPlacement& placement) {
  const std::vector<std::uint8_t> p = payload();
  return render_screen(frame_screen(p.data(), 7), width, height, placement,
                       Resampling::kNearest);
}

// Stills whose cells are wider than the search tries at full resolution
// are found on the reduced copy: the grid given maps the full picture to
// within a twentieth of a cell at its edges, and its room is measured
// there, in full pixels.
TEST(ReducedSearch, FindsTheGridOfStillsLargerThanTheSearchsRange) {
  const struct {
    int width, height;
    ScreenPlacement placement;
  } stills[] = {
      {4032, 3024, {96, 312, 3840, 2400}},
      {5000, 2000, {100.5, 80, 4800, 1800}},
      // The sender's pixels 25 wide, quartered to 6.25: searched at an
      // eighth.
      {8192, 8192, {96, 1596, 8000, 5000}},
  };
  for (const auto& s : stills) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const SimulatedFrame frame = still(s.width, s.height, s.placement);
    // As it stands, the screen is beyond the scales searched.
    EXPECT_FALSE(search_grid(frame.view(), GridSearchOptions{}).found);
    const GridSearch search =
        search_any_size(frame.view(), GridSearchOptions{});
    ASSERT_TRUE(search.found);
    EXPECT_EQ(search.frame, 7);
    EXPECT_TRUE(search.room_enough);
    EXPECT_FALSE(search.ambiguous);
    const GridGeometry want = placed_geometry(s.placement);
    const double near_x = want.ax * kCanonicalCellWidth / 20;
    const double near_y = want.ay * kCanonicalCellHeight / 20;
    for (const double x :
         {kCanonicalGridLeft,
          kCanonicalGridLeft + kGridColumns * kCanonicalCellWidth}) {
      EXPECT_NEAR(search.best.ax * x + search.best.bx, want.ax * x + want.bx,
                  near_x);
    }
    for (const double y :
         {kCanonicalGridTop,
          kCanonicalGridTop + kGridRows * kCanonicalCellHeight}) {
      EXPECT_NEAR(search.best.ay * y + search.best.by, want.ay * y + want.by,
                  near_y);
    }
    // Room in full pixels: a fifth of a cell of 12 pixels or more.
    EXPECT_GT(search.room_x_pixels, 0.15 * want.ax * kCanonicalCellWidth);
    EXPECT_GT(search.room_y_pixels, 0.15 * want.ay * kCanonicalCellHeight);
    EXPECT_TRUE(decodes_at(frame.view(), search.best, 7));
  }
}

// A frame within the search's range is searched as it stands: the very
// search_grid() result.
TEST(ReducedSearch, AFrameWithinTheRangeIsSearchedAsItStands) {
  const SimulatedFrame frame = still(3840, 2160, {320, 80, 3200, 2000});
  const GridSearch plain = search_grid(frame.view(), GridSearchOptions{});
  const GridSearch any = search_any_size(frame.view(), GridSearchOptions{});
  ASSERT_TRUE(plain.found);
  EXPECT_EQ(any.found, plain.found);
  EXPECT_EQ(any.best.ax, plain.best.ax);
  EXPECT_EQ(any.best.bx, plain.best.bx);
  EXPECT_EQ(any.best.ay, plain.best.ay);
  EXPECT_EQ(any.best.by, plain.best.by);
  EXPECT_EQ(any.trials, plain.trials);
}

// A decode of the reduced copy counts only where the full picture reads
// it: green cells with one black pixel in every 2 x 2 block, placed at
// random, average to green on the halved copy, which decodes there, but at
// full resolution a quarter of their sample points read black: refused,
// as a decode without room is.
TEST(ReducedSearch,
     ADecodeOfTheReducedCopyCountsOnlyWhereTheFullPictureReadsIt) {
  SimulatedFrame frame = still(4032, 3024, {96, 312, 3840, 2400});
  std::uint32_t state = 99;
  for (int y = 0; y < frame.height; y += 2)
    for (int x = 0; x < frame.width; x += 2) {
      state = state * 1103515245u + 12345u;
      const int dx = static_cast<int>(state >> 30) & 1;
      const int dy = static_cast<int>(state >> 31) & 1;
      std::uint8_t* p =
          frame.pixels.data() + (static_cast<std::size_t>(y + dy) * 4032 +
                                 static_cast<std::size_t>(x + dx)) *
                                    3;
      if (p[1] >= kComponentHigh) p[1] = 0;
    }
  ReducedFrame reduced;
  ASSERT_TRUE(reduce_frame(frame.view(), kMostReducedLongSide, reduced));
  ASSERT_EQ(reduced.factor, 2);
  EXPECT_TRUE(search_grid(reduced.view(), GridSearchOptions{}).found);
  const GridSearch search = search_any_size(frame.view(), GridSearchOptions{});
  EXPECT_FALSE(search.found);
  EXPECT_FALSE(search.room_enough);
  EXPECT_GE(search.refused, 1);
}

}  // namespace
