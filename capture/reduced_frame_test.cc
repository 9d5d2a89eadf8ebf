#include "capture/reduced_frame.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A picture whose every component differs: pixel (x, y) component c is
// (x * 7 + y * 13 + c * 50) % 256.
struct Fixture {
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint8_t> bgr;
  Fixture(std::int32_t w, std::int32_t h)
      : width(w), height(h), bgr(static_cast<std::size_t>(w * h * 3)) {
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          bgr[static_cast<std::size_t>((y * w + x) * 3 + c)] =
              static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50) % 256);
  }
  FrameView view() const {
    return FrameView{bgr.data(), width, height,
                     static_cast<std::ptrdiff_t>(width) * 3};
  }
};

// The average of the pixels of |frame| from (x0, y0) up to (x1, y1),
// exclusive, of component |c|, rounded to the nearest level, computed
// directly.
int box_average(const FrameView& frame, int x0, int y0, int x1, int y1, int c) {
  long sum = 0, count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++count) sum += frame.pixel(x, y)[c];
  return static_cast<int>((2 * sum + count) / (2 * count));
}

// Sizes even and odd, each reduced as far as the long side asks: every
// reduced pixel is the rounded average of the full pixels its box covers,
// the last column and row covering what is left.
TEST(ReducedFrame, EachPixelIsTheAverageOfTheBoxItCovers) {
  const struct {
    std::int32_t width, height, most;
    int factor;
    std::int32_t reduced_width, reduced_height;
  } cases[] = {
      {8, 4, 4, 2, 4, 2}, {9, 5, 4, 4, 3, 2},    {5, 11, 3, 4, 2, 3},
      {7, 3, 7, 1, 7, 3}, {16, 16, 1, 16, 1, 1}, {17, 2, 8, 4, 5, 1},
      {1, 9, 2, 8, 1, 2},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::to_string(t.width) + " x " + std::to_string(t.height));
    const Fixture fixture(t.width, t.height);
    ReducedFrame reduced;
    ASSERT_TRUE(reduce_frame(fixture.view(), t.most, reduced));
    EXPECT_EQ(reduced.factor, t.factor);
    ASSERT_EQ(reduced.width, t.reduced_width);
    ASSERT_EQ(reduced.height, t.reduced_height);
    const FrameView view = reduced.view();
    ASSERT_EQ(view.width, t.reduced_width);
    for (int j = 0; j < reduced.height; ++j)
      for (int i = 0; i < reduced.width; ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(view.pixel(i, j)[c],
                    box_average(fixture.view(), i * t.factor, j * t.factor,
                                std::min(t.width, (i + 1) * t.factor),
                                std::min(t.height, (j + 1) * t.factor), c))
              << i << ", " << j << " component " << c;
  }
}

// Exact figures on a small fixture: a 4 x 2 picture halved; 1 + 2 + 3 + 4
// over 4 rounds 2.5 up.
TEST(ReducedFrame, HalvingAveragesFourPixelsExactly) {
  const std::vector<std::uint8_t> bgr = {
      1, 0, 255, 2, 0, 255, 10, 9, 0, 20, 9, 0,  //
      3, 0, 255, 4, 0, 254, 30, 9, 0, 40, 8, 0,
  };
  const FrameView frame{bgr.data(), 4, 2, 12};
  ReducedFrame reduced;
  ASSERT_TRUE(reduce_frame(frame, 3, reduced));
  EXPECT_EQ(reduced.factor, 2);
  EXPECT_EQ(reduced.bgr, (std::vector<std::uint8_t>{3, 0, 255, 25, 9, 0}));
}

// A picture short enough is not copied: the view is the picture itself.
TEST(ReducedFrame, APictureShortEnoughIsItsOwnViewUncopied) {
  const Fixture fixture(2000, 1500);
  ReducedFrame reduced;
  ASSERT_TRUE(reduce_frame(fixture.view(), 2000, reduced));
  EXPECT_EQ(reduced.factor, 1);
  EXPECT_TRUE(reduced.bgr.empty());
  EXPECT_EQ(reduced.view().top_row, fixture.bgr.data());
  EXPECT_EQ(reduced.view().width, 2000);
  EXPECT_EQ(reduced.view().height, 1500);
  // One pixel more on the long side halves it.
  const Fixture longer(2001, 1500);
  ASSERT_TRUE(reduce_frame(longer.view(), 2000, reduced));
  EXPECT_EQ(reduced.factor, 2);
  EXPECT_EQ(reduced.width, 1001);
  EXPECT_EQ(reduced.height, 750);
}

// A picture stored bottom-up (negative stride) reduces by its rows as seen.
TEST(ReducedFrame, ABottomUpPictureReducesAsItIsSeen) {
  const Fixture fixture(6, 4);
  std::vector<std::uint8_t> flipped(fixture.bgr.size());
  for (int y = 0; y < 4; ++y)
    std::copy_n(fixture.bgr.data() + y * 18, 18, flipped.data() + (3 - y) * 18);
  const FrameView bottom_up{flipped.data() + 3 * 18, 6, 4, -18};
  ReducedFrame a, b;
  ASSERT_TRUE(reduce_frame(fixture.view(), 3, a));
  ASSERT_TRUE(reduce_frame(bottom_up, 3, b));
  EXPECT_EQ(a.factor, 2);
  EXPECT_EQ(a.bgr, b.bgr);
}

TEST(ReducedFrame, AnEmptyPictureOrNoRoomIsRefused) {
  const Fixture fixture(4, 4);
  ReducedFrame reduced;
  EXPECT_FALSE(reduce_frame(FrameView{}, 100, reduced));
  EXPECT_FALSE(reduce_frame(fixture.view(), 0, reduced));
  EXPECT_EQ(reduced.view().width, 0);
}

// A geometry found on the reduced copy maps the same points of the full
// picture: canonical x lands at factor times its reduced position.
TEST(ReducedFrame, AGeometryFoundReducedMapsTheFullPicture) {
  const GridGeometry reduced{1.5, 10.25, 2, -3};
  const GridGeometry full = full_geometry(reduced, 4);
  for (const double x : {0.0, 17.5, 319.0}) {
    EXPECT_DOUBLE_EQ(full.ax * x + full.bx, 4 * (reduced.ax * x + reduced.bx));
    EXPECT_DOUBLE_EQ(full.ay * x + full.by, 4 * (reduced.ay * x + reduced.by));
  }
}

}  // namespace
