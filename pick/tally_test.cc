#include "pick/tally.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace {

Payload random_payload(unsigned variant) {
  std::mt19937 generator(variant);
  Payload p;
  for (std::uint8_t& byte : p) byte = static_cast<std::uint8_t>(generator());
  return p;
}

// The first |top| grid rows of |upper| over the rest of |lower|.
Payload spliced(const Payload& upper, const Payload& lower, std::size_t top) {
  Payload p = lower;
  std::copy(upper.begin(),
            upper.begin() + static_cast<std::ptrdiff_t>(top * kPayloadRowBytes),
            p.begin());
  return p;
}

// Tallies |votes| shots of |payload| as |frame|, numbered from |shot| on.
void tally_votes(Tally& tally, std::uint8_t frame, const Payload& payload,
                 std::uint32_t shot, std::uint32_t votes) {
  for (std::uint32_t v = 0; v < votes; ++v)
    tally_shot(tally, frame, payload, shot + v);
}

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

// A screen torn while the sender redrew it shows the top rows of one frame
// over the rest of the screen before, control block included. Such
// splices, seen more often than the screens at rest, never win: at every
// row of a tear, against the frame after (the new rows over this frame)
// and the frame before (this frame's rows over the one before).
TEST(SeriesVerdictTest, ASpliceOfNeighbouringScreensNeverWins) {
  const Payload before = random_payload(1), real = random_payload(2),
                after = random_payload(3);
  for (std::size_t top = 1; top < kPayloadRows; ++top) {
    for (bool torn_into_next : {true, false}) {
      Tally tally;
      tally_votes(tally, 1, before, 0, 3);
      // Frame 2 at rest in 6 shots, 12 torn shots that read as frame 2.
      const Payload torn = torn_into_next ? spliced(after, real, top)
                                          : spliced(real, before, top);
      tally_votes(tally, 2, torn_into_next ? real : torn, 10,
                  torn_into_next ? 6 : 12);
      tally_votes(tally, 2, torn_into_next ? torn : real, 30,
                  torn_into_next ? 12 : 6);
      tally_votes(tally, 3, after, 50, 3);
      const std::vector<bool> splices =
          find_splices(tally.frames[1], tally.frames[2], tally.frames[3]);
      const std::size_t torn_place = torn_into_next ? 1 : 0;
      EXPECT_EQ(splices, (std::vector<bool>{torn_place == 0, torn_place == 1}))
          << "tear below row " << top;
      const SeriesVerdict verdict = judge_series(tally);
      ASSERT_TRUE(verdict.complete()) << "tear below row " << top;
      EXPECT_EQ(verdict.winners[2].shot, torn_into_next ? 10u : 30u)
          << "tear below row " << top;
      EXPECT_EQ(verdict.winners[2].votes, 6u);
      EXPECT_EQ(verdict.winners[2].outvoted, 12u);
    }
  }
}

// In a recording every change leaves torn shots: frame 1's carry frame 2's
// top rows, frame 2's carry frame 3's. That frame 1's torn shots share
// frame 2's top rows never makes frame 2's screen at rest a splice.
TEST(SeriesVerdictTest, TornShotsOfEveryChangeLeaveTheScreensAtRestWinning) {
  const Payload one = random_payload(21), two = random_payload(22),
                three = random_payload(23);
  for (std::size_t top = 1; top < kPayloadRows; ++top) {
    Tally tally;
    tally_votes(tally, 1, one, 0, 3);
    tally_votes(tally, 1, spliced(two, one, top), 3, 5);
    tally_votes(tally, 2, two, 8, 3);
    tally_votes(tally, 2, spliced(three, two, top), 11, 5);
    tally_votes(tally, 3, three, 16, 3);
    const SeriesVerdict verdict = judge_series(tally);
    ASSERT_TRUE(verdict.complete()) << "torn below row " << top;
    EXPECT_EQ(verdict.winners[1].shot, 0u) << "torn below row " << top;
    EXPECT_EQ(verdict.winners[2].shot, 8u) << "torn below row " << top;
    EXPECT_EQ(verdict.winners[3].shot, 16u) << "torn below row " << top;
  }
}

TEST(SeriesVerdictTest, OnePayloadAloneOrSharedTopRowsAreNoSplice) {
  // Frame 2 shares its top rows with frame 3 and its lower rows with
  // frame 1, as runs of zeros in the data do: alone, it is no splice.
  Payload shared_top = random_payload(4);
  const Payload next = spliced(shared_top, random_payload(5), 10);
  const Payload previous = spliced(random_payload(6), shared_top, 10);
  Tally tally;
  tally_votes(tally, 1, previous, 0, 2);
  tally_votes(tally, 2, shared_top, 2, 1);
  tally_votes(tally, 3, next, 3, 2);
  EXPECT_EQ(find_splices(tally.frames[1], tally.frames[2], tally.frames[3]),
            std::vector<bool>{false});
  const SeriesVerdict verdict = judge_series(tally);
  ASSERT_TRUE(verdict.complete());
  EXPECT_EQ(verdict.winners[2].shot, 2u);
  // A payload that differs from another only in rows no neighbour has is a
  // competitor, not a splice: the tie stays.
  Tally pair;
  tally_votes(pair, 1, random_payload(7), 0, 2);
  const Payload real = random_payload(8);
  Payload other = real;
  other[kPayloadRowBytes * 12] ^= 1;
  tally_votes(pair, 2, real, 2, 1);
  tally_votes(pair, 2, other, 3, 1);
  tally_votes(pair, 3, spliced(real, random_payload(9), 12), 4, 2);
  EXPECT_EQ(find_splices(pair.frames[1], pair.frames[2], pair.frames[3]),
            (std::vector<bool>{false, false}));
  const SeriesVerdict tie = judge_series(pair);
  ASSERT_EQ(tie.ambiguous.size(), 1u);
  EXPECT_EQ(tie.ambiguous[0].reason, Ambiguity::kTie);
}

// When every payload is a splice of the others, or two payloads are each
// a splice of the other, no payload can be told to be the frame.
// A payload of a frame that is exactly a neighbour's, beside another of
// the frame, is what a tear just above the control block shows: the frame
// is ambiguous however the votes fall, the neighbour's payload named first.
// A frame with that payload alone, as neighbours with the same bytes
// show, still wins.
TEST(SeriesVerdictTest, ANeighboursWholePayloadBesideAnotherIsAmbiguous) {
  struct Case {
    const char* name;
    // Votes for frame 2's own payload and for the neighbour's in frame 2.
    std::uint32_t own;
    std::uint32_t torn;
    // The neighbour whose payload frame 2 shows: 1 or 3.
    std::uint8_t neighbour;
    bool ambiguous;
  };
  const Case cases[] = {
      {"more tears than rest, next", 3, 6, 3, true},
      {"more tears than rest, previous", 3, 6, 1, true},
      {"fewer tears than rest", 9, 1, 3, true},
      {"only the neighbour's payload", 0, 5, 3, false},
      {"no tear", 4, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tally tally;
    const Payload one = random_payload(1), two = random_payload(2),
                  three = random_payload(3);
    tally_votes(tally, 1, one, 0, 4);
    tally_votes(tally, 2, two, 10, c.own);
    tally_votes(tally, 2, c.neighbour == 3 ? three : one, 20, c.torn);
    tally_votes(tally, 3, three, 30, 4);
    const SeriesVerdict verdict = judge_series(tally);
    if (!c.ambiguous) {
      EXPECT_TRUE(verdict.complete());
      continue;
    }
    ASSERT_EQ(verdict.ambiguous.size(), 1u);
    const AmbiguousFrame& a = verdict.ambiguous[0];
    EXPECT_EQ(a.frame, 2);
    EXPECT_EQ(a.reason, Ambiguity::kNeighbourPayload);
    EXPECT_EQ(a.neighbour, c.neighbour);
    ASSERT_EQ(a.competing.size(), 2u);
    EXPECT_EQ(a.competing[0].shots[0], 20u);
    EXPECT_EQ(a.competing[0].count, c.torn);
    EXPECT_EQ(a.competing[1].shots[0], 10u);
    EXPECT_FALSE(verdict.complete());
  }
}

// A control block read at a grid is a tallied frame's only when its sum
// and number are exactly those of a payload tallied as that frame.
TEST(TallyTest, AControlBlockIsTalliedOnlyWithItsFramesSumAndNumber) {
  Tally tally;
  const Payload p = random_payload(7);
  tally_shot(tally, 4, p, 0);
  const unsigned sum = payload_sum(p);
  const auto control = [](unsigned s, std::uint8_t frame) {
    return ControlBlock{static_cast<std::uint8_t>(s >> 8),
                        static_cast<std::uint8_t>(s & 0xFF), frame, 0};
  };
  EXPECT_TRUE(tallied_control_block(tally, control(sum, 4)));
  EXPECT_FALSE(tallied_control_block(tally, control(sum + 1, 4)));
  EXPECT_FALSE(tallied_control_block(tally, control(sum, 5)));
  EXPECT_FALSE(tallied_control_block(tally, control(sum, 0)));
  EXPECT_FALSE(tallied_control_block(tally, ControlBlock{}));
}

TEST(SeriesVerdictTest, OnlySplicesMakeTheFrameAmbiguous) {
  const Payload next_a = random_payload(8), next_b = random_payload(9);
  // p: 3 rows of next_a over z; q: 5 rows of next_b over z, z having
  // next_b's rows 3 and 4, so that each of p and q is a splice of the other.
  const Payload z = spliced(next_b, random_payload(10), 5);
  Payload base = random_payload(11);
  std::copy(z.begin() + 15, z.end(), base.begin() + 15);
  const Payload p = spliced(next_a, base, 3), q = spliced(next_b, base, 5);
  Tally tally;
  tally_votes(tally, 1, p, 0, 3);
  tally_votes(tally, 1, q, 3, 2);
  tally_votes(tally, 2, next_a, 10, 2);
  tally_votes(tally, 2, next_b, 12, 2);
  EXPECT_EQ(find_splices(tally.frames[0], tally.frames[1], tally.frames[2]),
            (std::vector<bool>{true, true}));
  const SeriesVerdict verdict = judge_series(tally);
  EXPECT_FALSE(verdict.complete());
  ASSERT_EQ(verdict.ambiguous.size(), 2u);
  const AmbiguousFrame& a = verdict.ambiguous[0];
  EXPECT_EQ(a.frame, 1);
  EXPECT_EQ(a.reason, Ambiguity::kOnlySplices);
  ASSERT_EQ(a.competing.size(), 2u);
  EXPECT_EQ(a.competing[0].shots[0], 0u);
  EXPECT_EQ(a.competing[0].count, 3u);
  EXPECT_EQ(a.competing[1].shots[0], 3u);
  EXPECT_EQ(a.more, 0u);
  // Frame 2's two payloads, seen twice each, are a tie.
  EXPECT_EQ(verdict.ambiguous[1].reason, Ambiguity::kTie);
}

// A hostile pile of many different payloads for one frame is tallied and
// judged without comparing each payload with every other, and a tie among
// them names only the first few.
TEST(SeriesVerdictTest, ManyDifferentPayloadsNameOnlyTheFirstFew) {
  constexpr std::uint32_t kPayloads = 30000;
  Tally tally;
  for (std::uint32_t i = 0; i < kPayloads; ++i) {
    Payload p = random_payload(1);
    for (std::size_t b = 0; b < 4; ++b)
      p[kPayloadBytes - 1 - b] = static_cast<std::uint8_t>(i >> (8 * b));
    tally_shot(tally, 1, p, kPayloads - 1 - i);
  }
  EXPECT_EQ(tally.frames[1].payloads.size(), kPayloads);
  const SeriesVerdict verdict = judge_series(tally);
  ASSERT_EQ(verdict.ambiguous.size(), 1u);
  const AmbiguousFrame& a = verdict.ambiguous[0];
  EXPECT_EQ(a.reason, Ambiguity::kTie);
  ASSERT_EQ(a.competing.size(), kNamedPayloads);
  EXPECT_EQ(a.more, kPayloads - kNamedPayloads);
  for (std::size_t i = 0; i < kNamedPayloads; ++i)
    EXPECT_EQ(a.competing[i].shots[0], i);
}

// The shots a report can name are the first and last of each frame and the
// first few of each payload: however many shots are tallied, only those,
// each once, in order, and every shot the verdict names among them.
TEST(SeriesVerdictTest, TheNamedShotsDoNotGrowWithTheShots) {
  Tally tally;
  constexpr std::uint32_t kShots = 100000;
  // Frames 1 and 3, each with two payloads taking turns; frame 2 missing.
  for (std::uint32_t shot = 0; shot < kShots; ++shot) {
    const auto frame = static_cast<std::uint8_t>(shot % 2 == 0 ? 1 : 3);
    Payload p = payload_of(frame);
    p[0] = static_cast<std::uint8_t>(shot / 2 % 2);
    tally_shot(tally, frame, p, shot);
  }
  const std::vector<std::uint32_t> named = named_shots(tally);
  const std::vector<std::uint32_t> expected = {
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, kShots - 2, kShots - 1};
  EXPECT_EQ(named, expected);
  // Each frame's two payloads tie: the verdict names the first shots of
  // both, and the shots around the missing frame 2.
  const SeriesVerdict verdict = judge_series(tally);
  ASSERT_EQ(verdict.missing.size(), 1u);
  ASSERT_EQ(verdict.ambiguous.size(), 2u);
  std::vector<std::uint32_t> told = {verdict.missing[0].before,
                                     verdict.missing[0].after};
  for (const AmbiguousFrame& a : verdict.ambiguous)
    for (const FirstShots& first : a.competing)
      told.insert(
          told.end(), first.shots.begin(),
          first.shots.begin() + static_cast<std::ptrdiff_t>(first.named));
  EXPECT_EQ(told.size(), 14u);
  for (const std::uint32_t shot : told)
    EXPECT_TRUE(std::binary_search(named.begin(), named.end(), shot)) << shot;
  EXPECT_EQ(named_shots(Tally{}), std::vector<std::uint32_t>{});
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
