/*
 * Checks the conversion between grid geometries and rectangles, the parsing of rectangles, the
 * choice of pixels in point sampling, the ffmpeg filter text and the search for a grid in a frame.
 * The first four tests compare plain results with fixed values. The last two render a screen into
 * a known rectangle of a simulated 720 x 576 frame, so the grid reported can be held against where
 * the picture was put.
 */
#include "check/frame_grid.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"

namespace {

// No two bytes are equal: 53 is odd, so i * 53 + 7 modulo 256 cannot repeat within 120 values. The
// bytes begin 7, 60, 113, and at i = 5 the cast wraps 272 to 16.
std::array<std::uint8_t, 120> payload() {
  std::array<std::uint8_t, 120> p;
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(i * 53 + 7);
  return p;
}

TEST(FrameGridTest, GridRectanglesAndGeometriesAreOneAnother) {
  const GridGeometry identity;
  const GridRectangle r = grid_rectangle(identity);
  EXPECT_NEAR(r.width, kCanonicalCellWidth * 40, 1e-9);
  EXPECT_NEAR(r.height, kCanonicalCellHeight * 25, 1e-9);
  // Four different values, so that two of them mixed up in one direction of the round trip would
  // show.
  const GridGeometry g{1.125, 13.5, 1.2, -7.25};
  const GridGeometry back = rectangle_geometry(grid_rectangle(g));
  EXPECT_NEAR(back.ax, g.ax, 1e-9);
  EXPECT_NEAR(back.bx, g.bx, 1e-9);
  EXPECT_NEAR(back.ay, g.ay, 1e-9);
  EXPECT_NEAR(back.by, g.by, 1e-9);
}

TEST(FrameGridTest, GridRectanglesParseStrictly) {
  struct Case {
    std::string text;
    bool ok;
    GridRectangle r;
  };
  // Signs and decimals are accepted, and an offset may be negative. A size of zero or less, a
  // missing, extra or empty field, a trailing space, nan and a doubled sign are refused.
  const Case cases[] = {
      {"40,48,640,384", true, {40, 48, 640, 384}},
      {"-3.5,+2,1280.25,700", true, {-3.5, 2, 1280.25, 700}},
      {"40,48,640", false, {}},
      {"40,48,640,384,1", false, {}},
      {"40,48,0,384", false, {}},
      {"40,48,640,-1", false, {}},
      {"40,,640,384", false, {}},
      {"40,48,640,384 ", false, {}},
      {"x,48,640,384", false, {}},
      {"", false, {}},
      {"nan,1,2,3", false, {}},
      {"+-3,1,2,3", false, {}},
  };
  for (const Case& c : cases) {
    GridRectangle r;
    EXPECT_EQ(parse_grid_rectangle(c.text, r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(r.x, c.r.x) << c.text;
    EXPECT_DOUBLE_EQ(r.y, c.r.y) << c.text;
    EXPECT_DOUBLE_EQ(r.width, c.r.width) << c.text;
    EXPECT_DOUBLE_EQ(r.height, c.r.height) << c.text;
  }
}

TEST(FrameGridTest, NeighbourScalingPicksTheSourcesOfPointSampling) {
  // Halving takes the second pixel of each pair; doubling repeats each.
  EXPECT_EQ(neighbor_sources(4, 2), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(neighbor_sources(2, 4), (std::vector<std::int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(neighbor_sources(3, 3), (std::vector<std::int32_t>{0, 1, 2}));
  // 720 to 640: every ninth source column is skipped, never one past.
  const std::vector<std::int32_t> from = neighbor_sources(720, 640);
  ASSERT_EQ(from.size(), 640u);
  EXPECT_EQ(from.back(), 719);
  // A difference of 0 would mean one source column used twice, which must not happen when
  // shrinking.
  for (std::size_t i = 1; i < from.size(); ++i)
    EXPECT_GE(from[i] - from[i - 1], 1) << i;
}

TEST(FrameGridTest, FilterScalesThenCutsOrPads) {
  EXPECT_EQ(scale_fix_filter({640, 480, 0, 0}, 640, 480), "format=bgr24");
  // A positive shift cuts, a negative one pads: 3 columns go from the left (640 - 3 = 637), and
  // moving down by 2 loses the 2 bottom rows (480 - 2 = 478) and adds 2 black ones on top.
  EXPECT_EQ(scale_fix_filter({640, 480, 3, -2}, 640, 480),
            "format=bgr24,crop=637:478:3:0,pad=640:480:0:2:black");
  EXPECT_EQ(scale_fix_filter({700, 500, 30, 10}, 1280, 720),
            "format=bgr24,scale=700:500:flags=neighbor,crop=640:480:30:10");
  // 20 + 600 and 15 + 450 both stay inside 640 x 480, so nothing is cut and the filter has no
  // crop.
  EXPECT_EQ(
      scale_fix_filter({600, 450, -20, -15}, 720, 576),
      "format=bgr24,scale=600:450:flags=neighbor,pad=640:480:20:15:black");
}

// A 720 x 576 grabber frame: the grid is found, the frame decodes there,
// and the fix found decodes when judged as ffmpeg would make it.
TEST(FrameGridTest, AGrabberFrameIsFoundAndItsFixDecodes) {
  const Screen screen = frame_screen(payload().data(), 9);
  const SimulatedFrame f = render_screen(screen, 720, 576, {40, 38, 640, 500},
                                         Resampling::kBilinear);
  FrameGrid grid;
  find_frame_grid(f.view(), 9, nullptr, true, true, grid);
  ASSERT_TRUE(grid.found);
  EXPECT_FALSE(grid.ambiguous);
  EXPECT_EQ(grid.frame, 9);
  const GridRectangle r = grid_rectangle(grid.geometry);
  EXPECT_NEAR(r.x, 40, 2);
  EXPECT_NEAR(r.width, 640, 4);
  ASSERT_TRUE(grid.fixed);
  FrameJudgement judged;
  ASSERT_TRUE(judge_scale_fix(f.view(), grid.fix, judged));
  EXPECT_TRUE(judged.decodes_as(9));
  // The same fix moved a cell away does not.
  ScaleFix off = grid.fix;
  off.shift_x += 16;
  ASSERT_TRUE(judge_scale_fix(f.view(), off, judged));
  EXPECT_FALSE(judged.decodes_as(9));
}

TEST(FrameGridTest, AGivenGridIsJudgedWhereItIsEvenWhenTheEdgeCutsIt) {
  const Screen screen = frame_screen(payload().data(), 3);
  const SimulatedFrame f =
      render_screen(screen, 720, 576, {40, 38, 640, 500}, Resampling::kNearest);
  FrameGrid grid;
  // The rectangle starts 100 pixels left of the frame, so 100 / 16 = 6.25 of its columns lie
  // outside.
  const GridRectangle cut{-100, 40, 640, 400};
  find_frame_grid(f.view(), 0, &cut, true, true, grid);
  EXPECT_TRUE(grid.given);
  EXPECT_EQ(grid.cut, FrameEdge::kLeft);
  // The frame number passed in is reported, not the 3 that the screen was made with.
  EXPECT_EQ(grid.frame, 0);
  EXPECT_FALSE(grid.fixed);
}

}  // namespace
