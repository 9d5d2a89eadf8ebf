/*
 * Pins down which file names pass for recordings, by their ending.
 */
#include "pick/video_shots.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(VideoExtension, TellsRecordingsInAnyLetterCase) {
  EXPECT_TRUE(has_video_extension("rec.mkv"));
  EXPECT_TRUE(has_video_extension("REC.MP4"));
  EXPECT_TRUE(has_video_extension("a/b.Avi"));
  EXPECT_FALSE(has_video_extension("shot.bmp"));
  // Without a dot the name has no extension.
  EXPECT_FALSE(has_video_extension("mkv"));
  // The last extension decides: .txt here, not .mkv.
  EXPECT_FALSE(has_video_extension("rec.mkv.txt"));
}

}  // namespace
