/*
 * Checks how a file's name and first bytes tell recordings from pictures, and how a shot taken
 * from a recording is named. The first three tests feed tables of names or leading bytes to one
 * rule at a time; the fourth writes small files to a scratch directory and checks the outcome of
 * is_recording(). The last compares whole shot names.
 */
#include "companion/recording_name.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

TEST(RecordingNameTest, VideoExtensionsInAnyCase) {
  for (const char* yes :
       {"a.mkv", "b.MP4", "dir/c.Avi", "d.mov", "e.nut", "f.WEBM", "g.m4v",
        "h.ts", ".mkv", "rec.mkv", "REC.MP4", "a/b.Avi"})
    EXPECT_TRUE(has_video_extension(yes)) << yes;
  // The ending has to match whole: "mkv" lacks the dot, "a.tsx" runs on past .ts and "a.mk" stops
  // short.
  for (const char* no : {"a.bmp", "mkv", "a.mkv.txt", "a.tsx", "", "a.mk",
                         "shot.bmp", "rec.mkv.txt"})
    EXPECT_FALSE(has_video_extension(no)) << no;
}

TEST(RecordingNameTest, PictureNamesByTheirExtensionAlone) {
  for (const char* yes :
       {"a.bmp", "B.PNG", "dir/c.Jpg", "d.jpeg", "e.gif", "a.mkv.bmp"})
    EXPECT_TRUE(named_as_picture(yes)) << yes;
  // A bare "dir/.bmp" is no picture here, while a bare ".mkv" above does count as a video.
  for (const char* no : {"a.mkv", "bmp", "dir/.bmp", "a.bmp.mkv", "a.bmpx", ""})
    EXPECT_FALSE(named_as_picture(no)) << no;
}

TEST(RecordingNameTest, ALeadIsARecordingsWhenItIsNoPicturesSignature) {
  struct Case {
    std::vector<std::uint8_t> lead;
    bool recording;
  };
  const Case cases[] = {
      {{0x1A, 0x45, 0xDF, 0xA3}, true},  // Matroska
      {{0, 0, 0, 0x20, 'f', 't', 'y', 'p'}, true},
      {{'B', 'M', 1, 2}, false},
      {{'B', 'M'}, false},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false},
      {{0x89, 'P', 'N'}, false},  // a PNG cut short
      {{0xFF, 0xD8, 0xFF, 0xE0}, false},
      {{'G', 'I', 'F', '8', '9', 'a'}, true},  // told apart by its name
      {{'x'}, false},                          // too short to tell
      {{}, false},
  };
  // For the empty lead, data() may be null, with a size of zero.
  for (const Case& c : cases)
    EXPECT_EQ(lead_is_recording(c.lead.data(), c.lead.size()), c.recording)
        << c.lead.size() << " bytes";
}

TEST(RecordingNameTest, AnOperandIsARecordingByItsNameAndFirstBytes) {
  ScratchDir dir;
  const std::vector<std::uint8_t> matroska = {0x1A, 0x45, 0xDF, 0xA3, 1, 2};
  const std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0};
  // The same Matroska bytes go under four names, so only the name can make rec.bmp and rec.GIF
  // fail; shot.mkv is the reverse, picture bytes under a video name.
  ASSERT_TRUE(write_file(dir.file("rec.mkv"), matroska));
  ASSERT_TRUE(write_file(dir.file("rec"), matroska));
  ASSERT_TRUE(write_file(dir.file("rec.bmp"), matroska));
  ASSERT_TRUE(write_file(dir.file("rec.GIF"), matroska));
  ASSERT_TRUE(write_file(dir.file("shot.mkv"), bmp));
  ASSERT_TRUE(write_file(dir.file("empty.mkv"), {}));
  EXPECT_TRUE(is_recording(dir.file("rec.mkv")));
  EXPECT_TRUE(is_recording(dir.file("rec")));
  EXPECT_FALSE(is_recording(dir.file("rec.bmp")));
  EXPECT_FALSE(is_recording(dir.file("rec.GIF")));
  EXPECT_FALSE(is_recording(dir.file("shot.mkv")));
  EXPECT_FALSE(is_recording(dir.file("empty.mkv")));
  EXPECT_FALSE(is_recording(dir.file("missing.mkv")));
  EXPECT_FALSE(is_recording(dir.path())) << "a directory";
}

// Both companions name a recording's shots so: the time as shot_time_text()
// writes it, a field after it.
TEST(RecordingNameTest, AShotOfARecordingIsNamedByItsTimeAndField) {
  struct Case {
    const char* recording;
    std::int64_t ms;
    std::uint8_t field;
    const char* name;
  };
  // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 01:02:03.004. A negative time puts its sign
  // before the hours, 100 hours take three digits, and field 0 adds no suffix.
  const Case cases[] = {
      {"rec.mkv", 0, 0, "rec.mkv@00:00:00.000"},
      {"dir/rec.mkv", 41200, 1, "dir/rec.mkv@00:00:41.200/top"},
      {"rec", 3723004, 2, "rec@01:02:03.004/bottom"},
      {"a b@c", -40, 0, "a b@c@-00:00:00.040"},
      {"rec.mkv", 360000000, 0, "rec.mkv@100:00:00.000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(video_shot_name(c.recording, c.ms, c.field), c.name);
}

}  // namespace
