#include "pick/kept_captures.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pick/series_journal.h"
#include "pick/series_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

Payload payload_of(std::uint8_t byte) {
  Payload payload = {};
  payload.fill(byte);
  return payload;
}

// Tallies |shot| as frame 1 with payload |byte| and keeps its capture (one
// byte telling the shot) when wanted.
void tally_and_keep(Tally& tally, KeptCaptures& kept, std::uint8_t byte,
                    std::uint32_t shot) {
  tally_shot(tally, 1, payload_of(byte), shot);
  if (wants_capture(kept, tally, 1, payload_of(byte), shot))
    keep_capture(kept, tally, 1, payload_of(byte), shot,
                 std::vector<std::uint8_t>{static_cast<std::uint8_t>(shot)});
}

TEST(KeptCaptures, KeepsThePayloadsFirstShotWhateverOrderTheyAreJudgedIn) {
  Tally tally;
  KeptCaptures kept;
  tally_and_keep(tally, kept, 7, 12);
  tally_and_keep(tally, kept, 7, 5);
  tally_and_keep(tally, kept, 7, 9);
  const KeptCapture* capture = kept_capture(kept, 1, payload_of(7));
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->shot, 5u);
  EXPECT_EQ(capture->bytes, std::vector<std::uint8_t>{5});
  EXPECT_EQ(kept_capture(kept, 2, payload_of(7)), nullptr);
}

TEST(KeptCaptures, ABetterVotedPayloadTakesTheWeakestPlace) {
  Tally tally;
  KeptCaptures kept;
  // Three payloads with one vote each fill the places.
  tally_and_keep(tally, kept, 1, 0);
  tally_and_keep(tally, kept, 2, 1);
  tally_and_keep(tally, kept, 3, 2);
  // A fourth with one vote does not displace any of them.
  tally_and_keep(tally, kept, 4, 3);
  EXPECT_EQ(kept_capture(kept, 1, payload_of(4)), nullptr);
  // Its second vote does: the weakest, latest kept payload goes, and the
  // fourth is kept from its later shot.
  tally_and_keep(tally, kept, 4, 4);
  EXPECT_EQ(kept.frames[1].size(), kKeptPayloads);
  EXPECT_EQ(kept_capture(kept, 1, payload_of(3)), nullptr);
  ASSERT_NE(kept_capture(kept, 1, payload_of(4)), nullptr);
  EXPECT_EQ(kept_capture(kept, 1, payload_of(4))->shot, 4u);
  EXPECT_NE(kept_capture(kept, 1, payload_of(1)), nullptr);
  EXPECT_NE(kept_capture(kept, 1, payload_of(2)), nullptr);
}

// The files in |dir|.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The kept captures' files in |dir|.
std::vector<std::string> kept_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : files_in(dir))
    if (ends_with(name, ".keep")) names.push_back(name);
  return names;
}

TEST(KeptCaptures, InAFolderEachIsOneTemporaryFileGoneWithTheRecord) {
  ScratchDir dir;
  const std::string first = dir.file("cap001.bmp");
  {
    Tally tally;
    KeptCaptures kept;
    kept.folder = dir.path();
    bool in_use = true;
    std::string problem;
    unsigned removed = 1;
    ASSERT_TRUE(lock_kept_captures(kept, first, in_use, problem, removed))
        << problem;
    EXPECT_EQ(removed, 0u);
    tally_and_keep(tally, kept, 7, 12);
    tally_and_keep(tally, kept, 7, 5);
    tally_and_keep(tally, kept, 8, 6);
    // The capture of shot 12 gave way to that of shot 5: two files, named
    // after the series, beside its lock.
    const std::vector<std::string> files = kept_in(dir.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files_in(dir.path()).size(), 3u);
    for (const std::string& name : files)
      EXPECT_EQ(name.rfind(series_temporary_start(first), 0), 0u) << name;
    const KeptCapture* capture = kept_capture(kept, 1, payload_of(7));
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->bytes.empty());
    std::vector<std::uint8_t> bytes;
    std::string reason;
    ASSERT_TRUE(kept_capture_bytes(*capture, bytes, reason)) << reason;
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{5});
  }
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
}

// Without the series' lock a capture stays in memory: a file beside the
// series is made only while no other run can take it for a killed run's.
TEST(KeptCaptures, WithoutTheLockTheyStayInMemory) {
  ScratchDir dir;
  Tally tally;
  KeptCaptures kept;
  kept.folder = dir.path();
  tally_and_keep(tally, kept, 7, 12);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
  const KeptCapture* capture = kept_capture(kept, 1, payload_of(7));
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->bytes, std::vector<std::uint8_t>{12});
}

// Taking the lock removes what killed runs of the series kept, and only
// that; while it is held, another run of the series cannot take it.
TEST(KeptCaptures, TheLockRemovesOnlyWhatKilledRunsOfTheSeriesKept) {
  ScratchDir dir;
  const std::string first = dir.file("cap001.bmp");
  const std::string start = series_temporary_start(first);
  const std::vector<std::string> left = {start + "4242-0.keep",
                                         start + "4242-7.keep"};
  std::vector<std::string> others = {
      start + "4242-1.part", ".scantape-pick-0123456789abcdef-4242-0.keep",
      "cap.keep", start + ".keep"};
  for (const std::string& name : left)
    ASSERT_TRUE(write_file(dir.file(name), {1}));
  for (const std::string& name : others)
    ASSERT_TRUE(write_file(dir.file(name), {2}));
  {
    KeptCaptures kept;
    kept.folder = dir.path();
    bool in_use = true;
    std::string problem;
    unsigned removed = 0;
    ASSERT_TRUE(lock_kept_captures(kept, first, in_use, problem, removed))
        << problem;
    EXPECT_EQ(removed, 2u);
    std::vector<std::string> there = files_in(dir.path());
    std::sort(there.begin(), there.end());
    std::vector<std::string> expected = others;
    expected.push_back(start.substr(0, start.size() - 1) + ".lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(there, expected);

    KeptCaptures second;
    second.folder = dir.path();
    EXPECT_FALSE(lock_kept_captures(second, first, in_use, problem, removed));
    EXPECT_TRUE(in_use);
    EXPECT_EQ(problem, "the series " + first +
                           " is in use by another run of scantape-pick");
  }
  std::vector<std::string> there = files_in(dir.path());
  std::sort(there.begin(), there.end());
  std::sort(others.begin(), others.end());
  EXPECT_EQ(there, others);
}

}  // namespace
