#include "tests/support/grabber_simulator.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/random_bytes.h"

namespace {

const std::uint8_t* at(const SimulatedFrame& f, int x, int y) {
  return f.view().pixel(x, y);
}

bool is(const std::uint8_t* p, Rgb c) {
  return p[0] == c.blue && p[1] == c.green && p[2] == c.red;
}

// At two frame pixels a sender pixel, each cell is a 16 x 16 square of its
// colour, the border around it.
TEST(GrabberSimulatorTest, NearestNeighbourPlacesEveryCell) {
  const auto payload = random_payload(4);
  const Screen screen = frame_screen(payload.data(), 3);
  const SimulatedFrame f =
      render_screen(screen, 700, 440, {10, 20, 640, 400}, Resampling::kNearest);
  ASSERT_EQ(f.pixels.size(), 700u * 440u * 3u);
  for (int cell : {0, 39, 517, 999}) {
    const Rgb colour = screen.cells[static_cast<std::size_t>(cell)];
    const int left = 10 + cell % 40 * 16, top = 20 + cell / 40 * 16;
    EXPECT_TRUE(is(at(f, left, top), colour)) << cell;
    EXPECT_TRUE(is(at(f, left + 15, top + 15), colour)) << cell;
  }
  EXPECT_TRUE(is(at(f, 9, 100), screen.border));
  EXPECT_TRUE(is(at(f, 650, 100), screen.border));
  EXPECT_TRUE(is(at(f, 100, 19), screen.border));
  EXPECT_TRUE(is(at(f, 100, 420), screen.border));
}

// Bilinear resampling mixes neighbours only across an edge; blur leaves a
// flat area flat; limited range maps 0 to 16 and 255 to 235; noise moves
// levels by about its sigma.
TEST(GrabberSimulatorTest, ChainEffectsDoWhatTheySay) {
  Screen screen;
  screen.cells.fill(Rgb{0, 255, 0});
  screen.border = Rgb{0, 0, 0};
  SimulatedFrame f = render_screen(screen, 400, 300, {40.5, 50, 320, 200},
                                   Resampling::kBilinear);
  EXPECT_TRUE(is(at(f, 200, 150), Rgb{0, 255, 0}));
  // Half a pixel off, the pixel over the edge is half border, half cell;
  // the next one is the cell's own.
  EXPECT_EQ(at(f, 40, 150)[1], 128);
  EXPECT_EQ(at(f, 41, 150)[1], 255);
  SimulatedFrame blurred = f;
  blur_frame(blurred, 2);
  EXPECT_TRUE(is(at(blurred, 200, 150), Rgb{0, 255, 0}));
  EXPECT_LT(at(blurred, 42, 150)[1], at(f, 42, 150)[1]);
  SimulatedFrame limited = f;
  limit_range(limited);
  EXPECT_TRUE(is(at(limited, 200, 150), Rgb{16, 235, 16}));
  SimulatedFrame noisy = f;
  add_noise(noisy, 5, 1);
  double moved = 0;
  for (std::size_t i = 0; i < noisy.pixels.size(); i += 3)
    moved += std::abs(noisy.pixels[i + 1] - f.pixels[i + 1]);
  moved /= static_cast<double>(noisy.pixels.size() / 3);
  EXPECT_GT(moved, 1.5);
  EXPECT_LT(moved, 5);
}

TEST(GrabberSimulatorTest, JpegRoundTripKeepsThePictureNearlyAsItWas) {
  const auto payload = random_payload(6);
  SimulatedFrame f =
      render_screen(frame_screen(payload.data(), 1), 640, 480,
                    {89.2, 66.7, 503.6, 338.6}, Resampling::kBilinear);
  const SimulatedFrame before = f;
  ASSERT_TRUE(jpeg_round_trip(f, 80));
  ASSERT_EQ(f.pixels.size(), before.pixels.size());
  double error = 0;
  bool changed = false;
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    error += std::abs(f.pixels[i] - before.pixels[i]);
    changed |= f.pixels[i] != before.pixels[i];
  }
  EXPECT_TRUE(changed);
  EXPECT_LT(error / static_cast<double>(f.pixels.size()), 12);
  // Blue and red stay where they were: the channels are not swapped.
  const std::uint8_t* border = at(f, 5, 5);
  EXPECT_GT(border[0], 140);
  EXPECT_LT(border[2], 100);
}

}  // namespace
