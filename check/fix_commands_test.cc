/*
 * Pins the text of ffmpeg_align_line() for the host's shell, both its arithmetic and its quoting.
 */
#include "check/fix_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "companion/command_words.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Quoted for a POSIX shell, and for cmd in the Windows build.
TEST(FfmpegLineTest, MovesThePictureAndNamesTheAlignedFile) {
  const bool cmd = kHostShell == CommandShell::kCmd;
  // With a reach of 32 the pad is 640 + 64 by 480 + 64, and the crop starts at 32 - (-5) = 37 and
  // 32 - 3 = 29.
  EXPECT_EQ(ffmpeg_align_line("shots/cap007.bmp", -5, 3),
            cmd ? "ffmpeg -y -f bmp_pipe -i \"file:cap007.bmp\" -vf "
                  "\"pad=704:544:32:32,crop=640:480:37:29\" -pix_fmt bgr24 "
                  "-frames:v 1 -update 1 \"file:cap007-aligned.bmp\""
                : "ffmpeg -y -f bmp_pipe -i 'file:cap007.bmp' -vf "
                  "'pad=704:544:32:32,crop=640:480:37:29' -pix_fmt bgr24 "
                  "-frames:v 1 -update 1 'file:cap007-aligned.bmp'");
  // The file: prefix covers the leading dash and the colon; a POSIX shell needs the quote closed
  // around the apostrophe, cmd a caret before the percent sign.
  EXPECT_TRUE(has(ffmpeg_align_line("-it's 5%d:x.bmp", 0, 0),
                  cmd ? "-i ^\"file:-it's 5^%d:x.bmp^\" "
                      : "-i 'file:-it'\\''s 5%d:x.bmp' "));
}

}  // namespace
