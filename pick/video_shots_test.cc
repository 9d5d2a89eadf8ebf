#include "pick/video_shots.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(KeptCaptures, InAFolderEachIsOneTemporaryFileGoneWithTheRecord) {
  ScratchDir dir;
  {
    Tally tally;
    KeptCaptures kept;
    kept.folder = dir.path();
    tally_and_keep(tally, kept, 7, 12);
    tally_and_keep(tally, kept, 7, 5);
    tally_and_keep(tally, kept, 8, 6);
    // The capture of shot 12 gave way to that of shot 5: two files.
    const std::vector<std::string> files = files_in(dir.path());
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& name : files)
      EXPECT_EQ(name.rfind(".scantape-pick-keep-", 0), 0u) << name;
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

TEST(ShellWord, QuotesWhatAShellWouldReadOtherwise) {
  const struct {
    std::string text;
    std::string word;
  } cases[] = {
      {"rec.mkv", "rec.mkv"},
      {"takes/rec-2_b@1.mp4", "takes/rec-2_b@1.mp4"},
      {"my rec.mkv", "'my rec.mkv'"},
      {"it's.mkv", "'it'\\''s.mkv'"},
      {"$HOME.mkv", "'$HOME.mkv'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_word(c.text), c.word) << c.text;
}

TEST(VideoExtension, TellsRecordingsInAnyLetterCase) {
  EXPECT_TRUE(has_video_extension("rec.mkv"));
  EXPECT_TRUE(has_video_extension("REC.MP4"));
  EXPECT_TRUE(has_video_extension("a/b.Avi"));
  EXPECT_FALSE(has_video_extension("shot.bmp"));
  EXPECT_FALSE(has_video_extension("mkv"));
  EXPECT_FALSE(has_video_extension("rec.mkv.txt"));
}

}  // namespace
