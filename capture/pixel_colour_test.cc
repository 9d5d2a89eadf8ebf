/*
 * Checks the single-pixel judgements against a table of colours, then the row judgement against
 * the single-pixel one. The second test takes cell_value() as its reference, so it shows only that
 * the two agree; the table is what pins the rule itself.
 */
#include "capture/pixel_colour.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum class Judged { kGreen, kBlack, kInvalid };

struct ColourCase {
  std::uint8_t blue, green, red;
  Judged expected;
};

// GoogleTest finds this by argument-dependent lookup to show a case's parameter; without the casts
// to int the components would print as characters.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "(" << int(c.blue) << ", " << int(c.green) << ", " << int(c.red)
      << ")";
}

class PixelColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(PixelColourTest, JudgesPixelAtThe128Threshold) {
  const ColourCase c = GetParam();
  const std::uint8_t pixel[3] = {c.blue, c.green, c.red};
  EXPECT_EQ(is_green(pixel), c.expected == Judged::kGreen);
  EXPECT_EQ(is_black(pixel), c.expected == Judged::kBlack);
  const int value = c.expected == Judged::kGreen   ? 1
                    : c.expected == Judged::kBlack ? 0
                                                   : kInvalidCell;
  EXPECT_EQ(cell_value(pixel), value);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, PixelColourTest,
    testing::Values(ColourCase{0, 128, 0, Judged::kGreen},
                    ColourCase{127, 255, 127, Judged::kGreen},
                    ColourCase{0, 255, 0, Judged::kGreen},
                    ColourCase{0, 0, 0, Judged::kBlack},
                    ColourCase{0, 127, 0, Judged::kBlack},
                    ColourCase{127, 127, 127, Judged::kBlack},
                    ColourCase{128, 255, 0, Judged::kInvalid},
                    ColourCase{0, 255, 128, Judged::kInvalid},
                    ColourCase{255, 255, 255, Judged::kInvalid},
                    ColourCase{0, 0, 200, Judged::kInvalid},
                    ColourCase{128, 0, 0, Judged::kInvalid},
                    ColourCase{0, 0, 128, Judged::kInvalid},
                    ColourCase{128, 127, 128, Judged::kInvalid}));

// The row judgement is cell_value() pixel by pixel, for every length and
// alignment its vector loop handles: each component at 0, 127, 128 and 255,
// and random colours.
TEST(CellValuesTest, GivesCellValueOfEveryPixel) {
  std::vector<std::uint8_t> pixels;
  const std::uint8_t levels[] = {0, 127, 128, 255};
  for (std::uint8_t b : levels)
    for (std::uint8_t g : levels)
      for (std::uint8_t r : levels) pixels.insert(pixels.end(), {b, g, r});
  // The fixed seed gives the same colours on each run, so a failure can be repeated.
  std::mt19937 generator(3);
  // The 64 level combinations fill 192 bytes; growing to 2100 leaves exactly 700 whole pixels.
  while (pixels.size() < 3 * 700)
    pixels.push_back(static_cast<std::uint8_t>(generator()));
  const std::size_t count = pixels.size() / 3;
  // Starting at pixel 1 or 5 shifts the input by 3 or 15 bytes; count - first reaches the last
  // pixel, 695 pixels on from pixel 5.
  for (std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{5}})
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15},
                          std::size_t{16}, std::size_t{555}, count - first}) {
      // The extra element holds 42, which no judgement yields, so a write just past the run shows,
      // even for a run of 0.
      std::vector<std::int8_t> values(n + 1, 42);
      cell_values(pixels.data() + 3 * first, n, values.data());
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(values[i], cell_value(pixels.data() + 3 * (first + i)))
            << "pixel " << first + i << " of a run of " << n;
      EXPECT_EQ(values[n], 42) << "written past the run";
    }
}

}  // namespace
