#include "capture/sampling_grid.h"

#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// The screen's rows are 325/24 pixels apart from y = 73 and its columns
// 491/39 apart from x = 95; the steps are the doubles nearest those
// fractions, and positions are worked out to 64 significant bits.
constexpr double kRowStep = 13.541666666666666;
constexpr double kColumnStep = 12.58974358974359;

TEST(SamplingGridTest, TablesMatchPositionsWorkedOutTo64Bits) {
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is not 64-bit extended";
  for (int r = 0; r < kGridRows; ++r) {
    const long double y = static_cast<long double>(r) * kRowStep + 73.0L;
    EXPECT_EQ(kGridRowY[static_cast<std::size_t>(r)],
              static_cast<std::int32_t>(y))
        << "row " << r;
  }
  for (int c = 0; c < kGridColumns; ++c) {
    const long double x = static_cast<long double>(c) * kColumnStep + 95.0L;
    EXPECT_EQ(kGridColumnX[static_cast<std::size_t>(c)],
              static_cast<std::int32_t>(x))
        << "column " << c;
  }
}

// The last row and column lie at 397 and 585, where plain double arithmetic
// would give 398 and 586.
TEST(SamplingGridTest, CellsAreRowMajor) {
  const SamplingGrid grid = sampling_grid();
  struct Case {
    int cell, x, y;
  } cases[] = {{0, 95, 73},     {1, 107, 73},    {39, 585, 73},
               {40, 95, 86},    {959, 585, 384}, {960, 95, 397},
               {991, 485, 397}, {999, 585, 397}};
  for (const Case& c : cases) {
    EXPECT_EQ(grid[static_cast<std::size_t>(c.cell)].x, c.x)
        << "cell " << c.cell;
    EXPECT_EQ(grid[static_cast<std::size_t>(c.cell)].y, c.y)
        << "cell " << c.cell;
  }
}

TEST(SamplingGridTest, PixelOffsetCountsRowsFromTheBottom) {
  struct Case {
    std::int32_t x, y;
    std::size_t offset;
  } cases[] = {{0, 479, 0},
               {1, 479, 3},
               {0, 478, 1920},
               {0, 0, 479 * 1920},
               {639, 0, 479 * 1920 + 639 * 3},
               {95, 73, (479 - 73) * 1920 + 95 * 3}};
  for (const Case& c : cases)
    EXPECT_EQ(pixel_offset(SamplePoint{c.x, c.y}), c.offset)
        << "(" << c.x << ", " << c.y << ")";
  EXPECT_EQ(pixel_offset(SamplePoint{}), 479u * 1920u);
}

}  // namespace
