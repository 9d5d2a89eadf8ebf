#include "pick/tally.h"

#include <gtest/gtest.h>

namespace {

Payload payload_of(std::uint8_t value) {
  Payload p;
  p.fill(value);
  return p;
}

TEST(FirstShotsTest, KeepsTheLowestIndicesInOrderAndCountsAll) {
  FirstShots first;
  for (std::uint32_t shot : {40u, 7u, 99u, 3u, 12u, 5u, 80u}) first.add(shot);
  EXPECT_EQ(first.count, 7u);
  ASSERT_EQ(first.named, kNamedShots);
  EXPECT_EQ(first.shots[0], 3u);
  EXPECT_EQ(first.shots[1], 5u);
  EXPECT_EQ(first.shots[2], 7u);
}

TEST(SeriesVerdictTest, MostFrequentPayloadWinsAndTheRestAreOutvoted) {
  Tally tally;
  // Frame 1: payload A in shots 0, 1, 3; payload B (a transition shot that
  // passes the sum check) in shot 2.
  tally_shot(tally, 1, payload_of(0xA), 3);
  tally_shot(tally, 1, payload_of(0xA), 1);
  tally_shot(tally, 1, payload_of(0xB), 2);
  tally_shot(tally, 1, payload_of(0xA), 0);
  tally_shot(tally, 2, payload_of(0xC), 5);
  const SeriesVerdict verdict = judge_series(tally);
  ASSERT_TRUE(verdict.complete());
  EXPECT_EQ(verdict.highest, 2);
  EXPECT_EQ(verdict.winners[1].shot, 0u);
  EXPECT_EQ(verdict.winners[1].votes, 3u);
  EXPECT_EQ(verdict.winners[1].outvoted, 1u);
  EXPECT_EQ(verdict.winners[2].shot, 5u);
  EXPECT_EQ(verdict.winners[2].outvoted, 0u);
  EXPECT_EQ(tally.frames[1].shots, 4u);
}

TEST(SeriesVerdictTest, ATieForTheMostIsAmbiguousEvenWithOutvotedOthers) {
  Tally tally;
  tally_shot(tally, 1, payload_of(1), 10);
  tally_shot(tally, 1, payload_of(2), 4);
  tally_shot(tally, 1, payload_of(2), 11);
  tally_shot(tally, 1, payload_of(1), 2);
  tally_shot(tally, 1, payload_of(3), 1);
  const SeriesVerdict verdict = judge_series(tally);
  EXPECT_FALSE(verdict.complete());
  ASSERT_EQ(verdict.ambiguous.size(), 1u);
  const AmbiguousFrame& a = verdict.ambiguous[0];
  EXPECT_EQ(a.frame, 1);
  ASSERT_EQ(a.competing.size(), 2u);
  // In the order of their first shots: payload 1 (shot 2), payload 2 (4).
  EXPECT_EQ(a.competing[0].shots[0], 2u);
  EXPECT_EQ(a.competing[0].shots[1], 10u);
  EXPECT_EQ(a.competing[1].shots[0], 4u);
  EXPECT_EQ(a.competing[1].shots[1], 11u);
  EXPECT_EQ(a.competing[0].count, 2u);
}

TEST(SeriesVerdictTest, MissingFramesAreNamedWithTheShotsAroundThem) {
  Tally tally;
  // Frames 2, 3 and 6 seen; 1, 4 and 5 missing.
  tally_shot(tally, 2, payload_of(2), 0);
  tally_shot(tally, 2, payload_of(2), 1);
  tally_shot(tally, 3, payload_of(3), 4);
  tally_shot(tally, 3, payload_of(3), 6);
  tally_shot(tally, 6, payload_of(6), 9);
  tally_shot(tally, 6, payload_of(6), 8);
  const SeriesVerdict verdict = judge_series(tally);
  EXPECT_EQ(verdict.highest, 6);
  EXPECT_FALSE(verdict.complete());
  ASSERT_EQ(verdict.missing.size(), 3u);
  EXPECT_EQ(verdict.missing[0].frame, 1);
  EXPECT_EQ(verdict.missing[0].before, kNoShot);
  EXPECT_EQ(verdict.missing[0].after_frame, 2);
  EXPECT_EQ(verdict.missing[0].after, 0u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(verdict.missing[i].frame, 3 + i);
    EXPECT_EQ(verdict.missing[i].before_frame, 3);
    EXPECT_EQ(verdict.missing[i].before, 6u);
    EXPECT_EQ(verdict.missing[i].after_frame, 6);
    EXPECT_EQ(verdict.missing[i].after, 8u);
  }
  EXPECT_EQ(frames_found_in_a_row(tally), 0);
}

TEST(SeriesVerdictTest, NoShotNoSeriesAndTheHighestFrameCanBe255) {
  Tally empty;
  EXPECT_EQ(judge_series(empty).highest, 0);
  EXPECT_FALSE(judge_series(empty).complete());

  Tally full;
  for (unsigned n = 1; n <= 255; ++n)
    tally_shot(full, static_cast<std::uint8_t>(n),
               payload_of(static_cast<std::uint8_t>(n)), n);
  const SeriesVerdict verdict = judge_series(full);
  EXPECT_TRUE(verdict.complete());
  EXPECT_EQ(verdict.highest, 255);
  EXPECT_EQ(verdict.winners[255].shot, 255u);
  EXPECT_EQ(frames_found_in_a_row(full), 255);
  full.frames[7].shots = 0;
  EXPECT_EQ(frames_found_in_a_row(full), 6);
}

}  // namespace
