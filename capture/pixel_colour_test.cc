#include "capture/pixel_colour.h"

#include <gtest/gtest.h>

namespace {

enum class Judged { kGreen, kBlack, kInvalid };

struct ColourCase {
  std::uint8_t blue, green, red;
  Judged expected;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "(" << int(c.blue) << ", " << int(c.green) << ", " << int(c.red) << ")";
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
    testing::Values(
        ColourCase{0, 128, 0, Judged::kGreen},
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

}  // namespace
