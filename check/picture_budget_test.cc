#include "check/picture_budget.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(PictureBudgetTest, APictureCostsItsFileAndTwoCopiesOfItsPixels) {
  ScratchDir dir;
  // A painted capture: 640 x 480, 921654 bytes.
  const std::string name = dir.file("c.bmp");
  const std::uint8_t payload[120] = {};
  ASSERT_TRUE(write_file(name, capture_bytes(frame_screen(payload, 1))));
  const std::size_t pixels = 640 * 480 * 3;
  EXPECT_EQ(picture_cost(name, 0), 921654 + 2 * pixels);
  // An overlay twice as wide and high adds four copies.
  EXPECT_EQ(picture_cost(name, 2), 921654 + 6 * pixels);
  // A 320 x 200 frame's overlay is enlarged 4 times: sixteen copies.
  const std::string small = dir.file("small.bmp");
  const std::vector<std::uint8_t> bmp = bmp_file(
      SimulatedFrame{320, 200, std::vector<std::uint8_t>(320 * 200 * 3)},
      BmpStyle{});
  ASSERT_TRUE(write_file(small, bmp));
  const std::size_t small_pixels = 320 * 200 * 3;
  EXPECT_EQ(picture_cost(small, 2),
            bmp.size() + 2 * small_pixels + 16 * small_pixels);
  // Unknown sizes cost the whole budget: a missing file, a directory, bytes
  // that are no picture.
  EXPECT_EQ(picture_cost(dir.file("missing.bmp"), 0), kPictureBudgetBytes);
  EXPECT_EQ(picture_cost(dir.path(), 0), kPictureBudgetBytes);
  ASSERT_TRUE(write_file(dir.file("x.bmp"), std::vector<std::uint8_t>(99, 7)));
  EXPECT_EQ(picture_cost(dir.file("x.bmp"), 0), kPictureBudgetBytes);
}

TEST(PictureBudgetTest, APictureBeyondWhatIsLeftWaitsForTheOthers) {
  PictureBudget budget;
  take_budget(budget, kPictureBudgetBytes - 10);
  // More than the budget is taken alone, at once, when nothing is held.
  PictureBudget empty;
  take_budget(empty, 2 * kPictureBudgetBytes);
  EXPECT_EQ(empty.held, 2 * kPictureBudgetBytes);
  bool taken = false;
  std::thread second([&] {
    take_budget(budget, 20);
    std::lock_guard<std::mutex> lock(budget.mutex);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(budget.mutex);
    EXPECT_FALSE(taken);
  }
  give_budget(budget, kPictureBudgetBytes - 10);
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(budget.held, 20u);
}

}  // namespace
