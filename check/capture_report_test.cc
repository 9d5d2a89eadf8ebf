/*
 * Tests the report from end to end: each case paints a frame's screen, writes it as a capture
 * file, runs the real check on it and looks for phrases in the text. The cases cover a good
 * capture, one of another frame, a shifted one and one with a damaged pixel. Most also assert the
 * result behind the words, which shows whether a failure lies in the check or in its wording.
 */
#include "check/capture_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/fix_commands.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CaptureReportTest : public testing::Test {
 protected:
  // Each call writes to the same name, so a second call in one test would replace the first
  // capture. A frame of 0 asks for none in particular.
  CaptureCheck check(const std::vector<std::uint8_t>& bytes,
                     std::uint8_t frame) {
    const std::string name = dir_.file("cap007.bmp");
    // EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(write_file(name, bytes));
    CaptureCheck c;
    check_capture(name, frame, pixels_.data(), c);
    return c;
  }
  // The bytes add up to 1 + 2 + 3 + 250 = 256, with the rest zero, so the stored sum is 1 and 0
  // and swapped bytes would show.
  std::array<std::uint8_t, 120> payload_ = {1, 2, 3, 250};
  std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(640 * 480 * 3);
  ScratchDir dir_;
};

TEST_F(CaptureReportTest, AWellAlignedCaptureDecodesWithNoCommandToRun) {
  const CaptureCheck c =
      check(capture_bytes(frame_screen(payload_.data(), 7)), 7);
  EXPECT_EQ(decoded_frame(c), 7);
  EXPECT_FALSE(capture_fragile(c));
  const std::string report = capture_report(c);
  EXPECT_EQ(report.substr(0, report.find('\n')),
            dir_.file("cap007.bmp") + ": decodes as frame 7");
  EXPECT_TRUE(has(report,
                  "stored sum 1 x 256 + 0 = 256, computed sum 256, "
                  "stored frame 7, expected frame 7\n"));
  EXPECT_FALSE(has(report, "ffmpeg"));
}

TEST_F(CaptureReportTest, AControlBlockOfAnotherFrameGivesScantapesLine) {
  const CaptureCheck c =
      check(capture_bytes(frame_screen(payload_.data(), 8)), 7);
  EXPECT_EQ(decoded_frame(c), 0);
  const std::string report = capture_report(c);
  // The figures are the computed sum, 256, then the control bytes: 1 and 0 for the sum, 8 for the
  // frame.
  EXPECT_TRUE(has(report, ": Control sequence error in file " +
                              dir_.file("cap007.bmp") + " 256 1 0 8\n"));
  EXPECT_TRUE(has(report, "no grid offset within 32 pixels decodes"));
  EXPECT_TRUE(has(report,
                  "\n  holds frame 8, not frame 7: the captures are out of "
                  "order or one is missing\n"))
      << report;
  EXPECT_FALSE(has(report, "no grid found")) << report;
}

TEST_F(CaptureReportTest, AShiftedCaptureGetsTheCommandThatCentresIt) {
  const CaptureCheck c =
      check(shifted_capture_bytes(frame_screen(payload_.data(), 7), 9, 0), 0);
  EXPECT_EQ(decoded_frame(c), 0);
  EXPECT_GT(c.alignment.decoding, 0);
  const std::string report = capture_report(c);
  EXPECT_TRUE(has(report, "decodes only with the grid moved"));
  // The command holds the bare file name, as it is to be run in the capture's folder.
  EXPECT_TRUE(
      has(report, "\n" +
                      ffmpeg_align_line("cap007.bmp", -c.alignment.centre_dx,
                                        -c.alignment.centre_dy) +
                      "\n"));
}

// One bad pixel under the grid at rest: the offsets all round it decode,
// so the report says the picture is in place and the fault is that pixel.
TEST_F(CaptureReportTest, ADamagedSampleAtRestIsNotCalledAShift) {
  std::vector<std::uint8_t> bytes =
      capture_bytes(frame_screen(payload_.data(), 7));
  // A blue of 200 is above the limit of 127, so this one pixel makes cell 2 x 40 + 3 = 83 invalid.
  set_capture_pixel(bytes, kGridColumnX[3], kGridRowY[2], Rgb{0, 200, 200});
  const CaptureCheck c = check(bytes, 7);
  EXPECT_EQ(decoded_frame(c), 0);
  EXPECT_FALSE(c.alignment.at_rest);
  EXPECT_GE(c.alignment.rest_inset(), 0);
  const std::string report = capture_report(c);
  EXPECT_TRUE(has(report,
                  "  the grid at rest lies inside that rectangle but does not "
                  "decode: the fault is in pixels it samples"))
      << report;
  EXPECT_FALSE(has(report, "decodes only with the grid moved")) << report;
  // No shift mends a damaged cell.
  EXPECT_TRUE(has(report, "\n  cells damaged: capture this frame again\n"))
      << report;
  EXPECT_FALSE(has(report, "\nffmpeg ")) << report;
}

}  // namespace
