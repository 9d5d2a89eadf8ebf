#include "companion/grid_text.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Each expected edge is scale times canonical edge plus offset: 2 * 88.77 + 10 = 187.54 is shown
// as 187.5, and 2 * 66.40 - 4 as 128.8.
TEST(GridTextTest, TheCanonicalGridAndScaledOnesReadAsTheirRectangle) {
  // The sampling tables' cells: a pitch of 12.59 from x 88.77 and of 13.53
  // from y 66.40, worked out by hand from the sample columns and rows.
  EXPECT_EQ(grid_text(GridGeometry{}),
            "grid: 40 x 25 cells at x 88.8, y 66.4, 503.5 x 338.2 pixels");
  // Twice the size, moved 10 pixels right and 4 up.
  EXPECT_EQ(grid_text(GridGeometry{2, 10, 2, -4}),
            "grid: 40 x 25 cells at x 187.5, y 128.8, 1006.9 x 676.4 pixels");
  // A PAL grabber's 720 x 576: 9/8 across, 6/5 down.
  EXPECT_EQ(grid_text(GridGeometry{1.125, 0, 1.2, 0}),
            "grid: 40 x 25 cells at x 99.9, y 79.7, 566.4 x 405.8 pixels");
}

TEST(GridTextTest, ThePlaceIsTheLinesStart) {
  EXPECT_EQ(grid_place_text(GridGeometry{2, 10, 2, -4}), "x 187.5, y 128.8");
}

// All but the first case scale the two axes differently, so mixing up x and y would show. The
// offsets get a wider tolerance because they come from subtracting larger products.
TEST(GridTextTest, ARectangleGivesBackItsGeometry) {
  const GridGeometry cases[] = {{1, 0, 1, 0},
                                {1.125, 2.5, 1.2, -3},
                                {3, 80, 2.25, 0.5},
                                {0.5, 1, 0.6, 2}};
  for (const GridGeometry& g : cases) {
    const GridGeometry back = rectangle_geometry(grid_rectangle(g));
    EXPECT_NEAR(back.ax, g.ax, 1e-12);
    EXPECT_NEAR(back.bx, g.bx, 1e-9);
    EXPECT_NEAR(back.ay, g.ay, 1e-12);
    EXPECT_NEAR(back.by, g.by, 1e-9);
  }
}

TEST(GridTextTest, NeverShowsMinusZero) {
  GridGeometry g;
  // With the default scale of 1 the left edge comes to -0.01, which plain one-decimal printing
  // would show as -0.0.
  g.bx = -kCanonicalGridLeft - 0.01;
  EXPECT_EQ(grid_text(g).find("-0.0"), std::string::npos) << grid_text(g);
  EXPECT_NE(grid_text(g).find("at x 0.0,"), std::string::npos) << grid_text(g);
}

// One rounding for every figure: half away from zero, and nothing that
// rounds to zero shown with a sign.
TEST(GridTextTest, EveryFigureIsRoundedOneWay) {
  const std::pair<double, const char*> cases[] = {
      {0.25, "0.3"},       {-0.25, "-0.3"},    {0.24, "0.2"},
      {-0.04, "0.0"},      {-0.05, "-0.1"},    {0.0, "0.0"},
      {-0.0, "0.0"},       {503.45, "503.5"},  {12, "12.0"},
      {-406.44, "-406.4"}, {1e6, "1000000.0"},
  };
  for (const auto& [value, shown] : cases)
    EXPECT_EQ(grid_figure(value), shown) << value;
  // The rectangle's figures are those figures.
  const GridRectangle r{0.26, -0.04, 600.26, 400.04};
  EXPECT_EQ(grid_rectangle_text(rectangle_geometry(r)),
            "x 0.3, y 0.0, 600.3 x 400.0 pixels");
}

TEST(GridTextTest, ReadsFourNumbersAndNothingElse) {
  struct Case {
    std::string text;
    bool ok;
    GridRectangle rectangle;
  };
  const Case cases[] = {
      {"12,30.5,600,400", true, {12, 30.5, 600, 400}},
      {"-3.5,0,1e3,2", true, {-3.5, 0, 1000, 2}},
      {"12,30,600", false, {}},
      {"12,30,600,400,1", false, {}},
      {"12, 30,600,400", false, {}},
      {"12,30,0,400", false, {}},
      {"12,30,600,-1", false, {}},
      {"a,b,c,d", false, {}},
      {"", false, {}},
      {"1,2,3,4 ", false, {}},
      {"1,2,inf,4", false, {}},
      // The grid lines' own words, with or without " pixels".
      {"x 88.8, y -66.4, 503.5 x 338.2 pixels",
       true,
       {88.8, -66.4, 503.5, 338.2}},
      {"x 12, y 30.5, 600 x 400", true, {12, 30.5, 600, 400}},
      {"x 12, y 30, 600 x 0 pixels", false, {}},
      {"x 12,y 30, 600 x 400", false, {}},
      {"x 12, y 30, 600 x 400 pixel", false, {}},
      {"x 12, y 30, 600 x 400 pixels ", false, {}},
      {"12,30,600 x 400", false, {}},
      {"x 12, y 30, 600x400", false, {}},
      {"grid: 40 x 25 cells at x 12, y 30, 600 x 400 pixels", false, {}},
  };
  for (const Case& c : cases) {
    GridRectangle r{-1, -1, -1, -1};
    EXPECT_EQ(parse_grid_rectangle(c.text, r), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.x, -1) << c.text;
      continue;
    }
    EXPECT_EQ(r.x, c.rectangle.x) << c.text;
    EXPECT_EQ(r.y, c.rectangle.y) << c.text;
    EXPECT_EQ(r.width, c.rectangle.width) << c.text;
    EXPECT_EQ(r.height, c.rectangle.height) << c.text;
  }
}

}  // namespace
