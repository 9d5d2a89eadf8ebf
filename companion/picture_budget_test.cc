#include "companion/picture_budget.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Each companion gives its own limit; check's is 48 MiB.
constexpr std::uint64_t kMost = std::uint64_t{48} << 20;

TEST(PictureBudgetTest, APictureBeyondWhatIsLeftWaitsForTheOthers) {
  PictureBudget budget(kMost);
  take_budget(budget, kMost - 10);
  // More than the budget is taken alone, at once, when nothing is held.
  PictureBudget empty(kMost);
  take_budget(empty, 2 * kMost);
  EXPECT_EQ(empty.held, 2 * kMost);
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
  give_budget(budget, kMost - 10);
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(budget.held, 20u);
}

}  // namespace
