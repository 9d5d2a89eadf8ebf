#include "tests/support/chance_sweep.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

// Torn, damaged, noise and flat frames over every chain, each held for
// several shots: no payload that was not on screen is reported, written
// by --rectify, printed as a fix or counted from a settled grid, and the
// whole screens of the same chains are still read. The benchmark
// scantape_chance_sweep_bench runs the same sweep on 5,100 frames.
TEST(ChanceSweepTest, NoChanceDecodeIsReportedRectifiedCountedOrFixed) {
  const ScratchDir scratch;
  // Five rounds of every chain and kind, on up to 6 of the machine's cores.
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
  const SweepCounts counts = run_chance_sweep(1, 340, scratch.path(), threads);
  std::printf("%s\n", sweep_line(counts).c_str());
  EXPECT_EQ(counts.frames, 340);
  EXPECT_GT(counts.torn, 0);
  EXPECT_GT(counts.damaged, 0);
  EXPECT_GT(counts.noise, 0);
  EXPECT_GT(counts.flat, 0);
  EXPECT_EQ(counts.searched_wrong, 0) << sweep_line(counts);
  EXPECT_EQ(counts.reported_wrong, 0) << sweep_line(counts);
  EXPECT_EQ(counts.fixed_wrong, 0) << sweep_line(counts);
  EXPECT_EQ(counts.counted_wrong, 0) << sweep_line(counts);
  EXPECT_EQ(counts.whole_read, counts.whole) << sweep_line(counts);
  EXPECT_GT(counts.whole, 0);
}

}  // namespace
