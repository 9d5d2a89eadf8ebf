/*
 * Checks the judging of single pixels against a table, then of whole painted captures against the
 * payload and control block they were painted from. The fixture's judge() runs the pointer step
 * and the judging step together, while decoder_accepts() saves the same capture to a scratch file
 * and runs decode_frame() on it, so that the two verdicts and the decoder's error text can be
 * compared. The last tests pin the limits of moving the grid and of the fragile margin.
 */
#include "capture/frame_judge.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stream_capture.h"

namespace {

using Capture = std::vector<std::uint8_t>;
using Payload = std::array<std::uint8_t, kPayloadBytes>;

struct CellCase {
  std::uint8_t blue, green, red;
  bool valid, bit, blue_high, red_high;
  int margin;
};

TEST(JudgeCellTest, SaysWhatDecidesTheCellAndHowCloseItIs) {
  // Levels 127 and 128 lie on either side of the threshold, each one level from crossing it. So
  // 214 has margin 214 - 127 = 87 and 120 has 128 - 120 = 8, and the smallest of the three
  // components is the cell's margin.
  const CellCase cases[] = {
      {24, 214, 30, true, true, false, false, 87},
      {0, 128, 0, true, true, false, false, 1},
      {127, 255, 0, true, true, false, false, 1},
      {0, 0, 0, true, false, false, false, 128},
      {14, 10, 18, true, false, false, false, 110},
      {100, 120, 90, true, false, false, false, 8},
      {128, 255, 0, false, true, true, false, 1},
      {0, 255, 200, false, true, false, true, 73},
      {255, 255, 255, false, true, true, true, 128},
      {180, 70, 60, false, false, true, false, 53},
  };
  for (const CellCase& c : cases) {
    const std::uint8_t pixel[3] = {c.blue, c.green, c.red};
    const CellJudgement j = judge_cell(pixel);
    const std::string what = std::to_string(c.blue) + "," +
                             std::to_string(c.green) + "," +
                             std::to_string(c.red);
    EXPECT_EQ(j.valid, c.valid) << what;
    // The bit has a meaning only for a valid cell, so the table's value is not compared otherwise.
    if (c.valid) {
      EXPECT_EQ(j.bit, c.bit) << what;
    }
    EXPECT_EQ(j.blue_high, c.blue_high) << what;
    EXPECT_EQ(j.red_high, c.red_high) << what;
    EXPECT_EQ(j.margin, c.margin) << what;
    EXPECT_EQ(j.blue, c.blue);
    EXPECT_EQ(j.green, c.green);
    EXPECT_EQ(j.red, c.red);
  }
}

class FrameJudgeTest : public testing::Test {
 protected:
  // The shift must keep every sample point inside the picture, or the cells are not all filled.
  // The pixel data starts 54 bytes into the capture.
  FrameJudgement judge(const Capture& capture, int dx = 0, int dy = 0) {
    CellPixels cells;
    EXPECT_TRUE(capture_cell_pixels(capture.data() + 54, dx, dy, cells));
    FrameJudgement j;
    judge_frame(cells, j);
    return j;
  }

  // What decode_frame says of the same capture saved as frame |frame|.
  bool decoder_accepts(const Capture& capture, unsigned frame,
                       std::string& err) {
    const std::string prefix = dir_.file("cap");
    EXPECT_TRUE(write_file(numbered_name(prefix, frame, 3), capture));
    // Must exist before decode_frame() runs, so that what it prints to std::cerr is caught.
    StreamCapture captured(std::cerr);
    std::uint8_t slot[kPayloadBytes];
    const bool ok =
        decode_frame(prefix, 3, static_cast<std::uint8_t>(frame), slot);
    err = captured.text();
    return ok;
  }

  ScratchDir dir_;
};

TEST_F(FrameJudgeTest, ReadsEveryCellOfAPaintedFrame) {
  const Payload payload = random_payload(1);
  const Capture capture = capture_bytes(frame_screen(payload.data(), 17));
  const FrameJudgement j = judge(capture);
  EXPECT_EQ(j.payload, payload);
  EXPECT_EQ(j.control, control_block(payload.data(), 17));
  EXPECT_EQ(j.invalid_cells, 0);
  EXPECT_EQ(j.first_invalid_cell, -1);
  EXPECT_TRUE(j.decodes_as(17));
  EXPECT_FALSE(j.decodes_as(18));
  EXPECT_EQ(j.stored_frame(), 17);
  // kPaintGreen's green, 214, is the closest to a threshold: 87 levels.
  EXPECT_EQ(j.least_margin, 87);
  EXPECT_EQ(j.cells[0].bit, (payload[0] & 0x80) != 0);
}

// The rows read on their own give the same judgement as the whole picture.
TEST_F(FrameJudgeTest, RowsAloneJudgeAsTheWholePicture) {
  const Payload payload = random_payload(2);
  Capture capture = capture_bytes(frame_screen(payload.data(), 3));
  // One sample pixel is made a weak green: 130 - 127 = 3 levels of margin, below the 87 of the
  // painted cells. That makes cell 7 * 40 + 5 = 285 the unique minimum, which both ways of reading
  // must find.
  set_capture_pixel(capture, kGridColumnX[5], kGridRowY[7], Rgb{0, 130, 90});
  const std::string name = dir_.file("rows.bmp");
  ASSERT_TRUE(write_file(name, capture));
  CaptureRows rows;
  CaptureRead read;
  ASSERT_TRUE(read_capture_rows(name, rows, read));
  CellPixels cells;
  row_cell_pixels(rows, cells);
  FrameJudgement from_rows;
  judge_frame(cells, from_rows);
  const FrameJudgement whole = judge(capture);
  EXPECT_EQ(from_rows.payload, whole.payload);
  EXPECT_EQ(from_rows.control, whole.control);
  EXPECT_EQ(from_rows.least_margin, 3);
  EXPECT_EQ(from_rows.least_margin_cell, 7 * 40 + 5);
  EXPECT_EQ(whole.least_margin_cell, 7 * 40 + 5);
}

TEST_F(FrameJudgeTest, CountsEveryInvalidCellAndAgreesWithTheDecoder) {
  const Payload payload = random_payload(3);
  const Screen screen = frame_screen(payload.data(), 2);
  Capture capture = capture_bytes(screen);
  // Row 1 column 1, row 12 column 20 and row 24 column 31: faults near the start, in the middle
  // and in the last grid row, so the judge must go on past the first two to count three.
  const int damaged[] = {41, 500, 991};
  for (int cell : damaged)
    set_capture_pixel(
        capture, kGridColumnX[static_cast<std::size_t>(cell % 40)],
        kGridRowY[static_cast<std::size_t>(cell / 40)], Rgb{200, 200, 0});
  const FrameJudgement j = judge(capture);
  EXPECT_EQ(j.invalid_cells, 3);
  EXPECT_EQ(j.first_invalid_cell, 41);
  // The painted colour has 200 in blue and 0 in red, so only blue breaks the rule.
  EXPECT_TRUE(j.cells[41].blue_high);
  EXPECT_FALSE(j.cells[41].red_high);
  EXPECT_FALSE(j.decodes_as(2));
  EXPECT_EQ(j.stored_frame(), 0);
  std::string err;
  EXPECT_FALSE(decoder_accepts(capture, 2, err));
  EXPECT_EQ(err.rfind("Invalid color in pattern in file ", 0), 0u) << err;
}

TEST_F(FrameJudgeTest, ControlErrorMatchesTheDecodersLine) {
  const Payload payload = random_payload(4);
  ControlBlock control = control_block(payload.data(), 9);
  // Only this byte changes. The frame number in control[2] stays 9 and all cells stay valid, so
  // the mismatch comes from the control block alone, and stored_frame() gives 0 although a number
  // is there.
  control[1] = static_cast<std::uint8_t>(control[1] + 1);
  const Capture capture = capture_bytes(frame_screen(payload.data(), control));
  const FrameJudgement j = judge(capture);
  EXPECT_EQ(j.invalid_cells, 0);
  EXPECT_FALSE(j.decodes_as(9));
  EXPECT_EQ(j.stored_frame(), 0);
  std::string err;
  EXPECT_FALSE(decoder_accepts(capture, 9, err));
  EXPECT_EQ(err, control_error_line(numbered_name(dir_.file("cap"), 9, 3),
                                    j.payload_sum, j.control) +
                     "\n");
}

TEST_F(FrameJudgeTest, MovesTheGridWithinThePictureOnly) {
  const Payload payload = random_payload(5);
  const Capture capture = capture_bytes(frame_screen(payload.data(), 1));
  // Within a cell the grid still reads the same frame; a whole cell over it
  // does not.
  EXPECT_TRUE(judge(capture, 3, -2).decodes_as(1));
  // A cell is about 12.6 pixels wide, so 13 pixels move each sample into the next column.
  EXPECT_FALSE(judge(capture, 13, 0).decodes_as(1));
  CellPixels cells;
  EXPECT_FALSE(capture_cell_pixels(capture.data() + 54, -96, 0, cells));
  EXPECT_FALSE(capture_cell_pixels(capture.data() + 54, 0, 83, cells));
  // The furthest shift that still fits right and up: the rightmost sample column, 585, lands on
  // 639 and the top row, 73, on 0.
  EXPECT_TRUE(capture_cell_pixels(capture.data() + 54, 54, -73, cells));
}

}  // namespace

TEST(FragileCellTest, ValidCellsNearAThresholdAreFragile) {
  // 143 is 16 levels above 127, the last fragile green, and 144 is the first clear one. On the
  // dark side 112 is 16 below 128. The invalid pixel has margin 1 but is not fragile, as fragility
  // is asked of valid cells only.
  const std::uint8_t near[3] = {0, 128 + kFragileMargin - 1, 0};
  const std::uint8_t just_clear[3] = {0, 128 + kFragileMargin, 0};
  const std::uint8_t dark_near[3] = {128 - kFragileMargin, 0, 0};
  const std::uint8_t invalid[3] = {128, 0, 0};
  EXPECT_TRUE(fragile_cell(judge_cell(near)));
  EXPECT_FALSE(fragile_cell(judge_cell(just_clear)));
  EXPECT_TRUE(fragile_cell(judge_cell(dark_near)));
  EXPECT_FALSE(fragile_cell(judge_cell(invalid)));
}
