#include "pick/picture_pile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"

namespace {

// However many threads judge, the tallies are the same, and so are the
// shots a report names.
TEST(JudgePileTest, AnyNumberOfThreadsGivesTheSameTallies) {
  ScratchDir dir;
  std::vector<std::uint8_t> data(6 * 120);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  RecordingPlan plan;
  plan.shots_per_frame = 2;
  plan.transition_rows = {1, 13};
  const int painted = paint_recording(data, dir.file("s"), plan);
  ASSERT_GT(painted, 0);
  std::vector<std::string> shots;
  for (int i = 1; i <= painted; ++i)
    shots.push_back(dir.file("s" + std::string(i < 10 ? "0000" : "000") +
                             std::to_string(i) + ".bmp"));
  shots.push_back(dir.file("none.bmp"));
  std::vector<int> progress_calls(3, 0);
  std::vector<PileJudgement> piles(3);
  const unsigned jobs[] = {1, 4, 64};
  for (std::size_t k = 0; k < 3; ++k) {
    std::uint32_t last = 0;
    judge_pile(shots, jobs[k], piles[k],
               [&](std::uint32_t judged, std::uint32_t total, std::uint8_t) {
                 EXPECT_EQ(total, shots.size());
                 EXPECT_GE(judged, last);
                 last = judged;
                 ++progress_calls[k];
               });
    EXPECT_EQ(last, shots.size()) << "the last call reports every shot";
    EXPECT_GE(progress_calls[k], 2);
  }
  for (const PileJudgement& pile : piles) {
    // Two shots of each of 6 frames; the 10 half-drawn shots between them
    // do not decode.
    EXPECT_EQ(pile.counted, 12u);
    EXPECT_EQ(pile.not_decoding, 10u);
    EXPECT_EQ(pile.unreadable.shots.count, 1u);
    EXPECT_EQ(pile.counted + pile.not_decoding + 1, shots.size());
    for (std::size_t n = 1; n <= 6; ++n) {
      const FrameTally& f = pile.tally.frames[n];
      const FrameTally& first = piles[0].tally.frames[n];
      EXPECT_EQ(f.shots, first.shots);
      EXPECT_EQ(f.first_shot, first.first_shot);
      EXPECT_EQ(f.last_shot, first.last_shot);
      ASSERT_EQ(f.payloads.size(), first.payloads.size());
    }
    const SeriesVerdict verdict = judge_series(pile.tally);
    EXPECT_TRUE(verdict.complete());
    EXPECT_EQ(verdict.highest, 6);
    for (std::size_t n = 1; n <= 6; ++n)
      EXPECT_EQ(verdict.winners[n].shot, (n - 1) * 4);
  }
}

}  // namespace
