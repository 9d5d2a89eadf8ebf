#include "capture/frame_decoder.h"

#include <array>
#include <cfloat>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stream_capture.h"

namespace {

using Payload = std::array<std::uint8_t, kPayloadBytes>;

struct NameCase {
  const char* prefix;
  std::uint8_t digits;
  std::uint8_t frame;
  const char* name;
};

TEST(CaptureFileNameTest, PadsTheFrameNumberWithoutCuttingIt) {
  const NameCase cases[] = {
      {"cap", 3, 7, "cap007.bmp"},
      {"cap", 2, 123, "cap123.bmp"},
      {"cap", 0, 5, "cap5.bmp"},
      {"cap", 1, 10, "cap10.bmp"},
      {"cap", 3, 255, "cap255.bmp"},
      {"cap", 6, 42, "cap000042.bmp"},
      {"", 2, 1, "01.bmp"},
      {"shots/run 1/f", 3, 12, "shots/run 1/f012.bmp"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(capture_file_name(c.prefix, c.digits, c.frame), c.name);
}

class FrameDecoderTest : public testing::Test {
 protected:
  // 0xCC marks bytes that decoding did not write, as a slot that was merely cleared would hold
  // zeros.
  FrameDecoderTest() { slot_.fill(0xCC); }

  std::string prefix() const { return dir_.file("cap"); }
  // The width of 3 must match the one decode() passes to decode_frame(), or the saved file would
  // not be found.
  std::string name(unsigned frame) const {
    return numbered_name(prefix(), frame, 3);
  }

  void save(unsigned frame, const std::vector<std::uint8_t>& capture) {
    ASSERT_TRUE(write_file(name(frame), capture));
  }

  // Decodes frame |frame| and keeps what it wrote on standard error.
  bool decode(unsigned frame) {
    StreamCapture err(std::cerr);
    const bool ok =
        decode_frame(prefix(), 3, static_cast<std::uint8_t>(frame), slot_);
    err_ = err.text();
    return ok;
  }

  ScratchDir dir_;
  Payload slot_;
  std::string err_;
};

TEST_F(FrameDecoderTest, DecodesAPaintedFrame) {
  const Payload payload = random_payload(1);
  save(1, capture_bytes(frame_screen(payload.data(), 1)));
  ASSERT_TRUE(decode(1)) << err_;
  EXPECT_EQ(slot_, payload);
  EXPECT_EQ(err_, "");
}

// Only the 992 sampled pixels carry the frame; every other pixel of the
// capture is invalid. A sample position one pixel off in any row or column
// meets an invalid pixel.
TEST_F(FrameDecoderTest, SamplesExactlyOnePixelPerCell) {
  // The positions below rest on extended precision: once truncated to whole pixels, a coordinate
  // can differ by one where long double is narrower.
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is not 64-bit extended";
  const Payload payload = random_payload(2);
  const Screen frame = frame_screen(payload.data(), 5);
  Screen invalid;
  invalid.cells.fill(kPaintBorder);
  std::vector<std::uint8_t> capture = capture_bytes(invalid);
  for (int cell = 0; cell < 992; ++cell) {
    const long double x =
        static_cast<long double>(cell % 40) * 12.58974358974359 + 95.0L;
    // For row 24 the product falls just short of 325, so y is a little under 398 and truncates to
    // 397; in 53-bit arithmetic the product would round to 325 and give 398.
    const long double y =
        static_cast<long double>(cell / 40) * 13.541666666666666 + 73.0L;
    set_capture_pixel(capture, static_cast<int>(x), static_cast<int>(y),
                      frame.cells[static_cast<std::size_t>(cell)]);
  }
  save(5, capture);
  ASSERT_TRUE(decode(5)) << err_;
  EXPECT_EQ(slot_, payload);
}

TEST_F(FrameDecoderTest, ChecksPayloadSumAtItsExtremes) {
  Payload zeros;
  zeros.fill(0);
  save(1, capture_bytes(frame_screen(zeros.data(), {0, 0, 1, 0})));
  EXPECT_TRUE(decode(1)) << err_;
  EXPECT_EQ(slot_, zeros);

  Payload ones;
  ones.fill(0xFF);
  // 120 bytes of 255 add up to 30600, which is 0x77 * 256 + 0x88, the largest sum a payload can
  // have.
  save(2, capture_bytes(frame_screen(ones.data(), {0x77, 0x88, 2, 0})));
  EXPECT_TRUE(decode(2)) << err_;
  EXPECT_EQ(slot_, ones);
}

TEST_F(FrameDecoderTest, IgnoresSpareByteAndUnsampledCells) {
  const Payload payload = random_payload(3);
  Screen screen =
      frame_screen(payload.data(), control_block(payload.data(), 9, 0xA7));
  for (int cell = 992; cell < 1000; ++cell)
    screen.cells[static_cast<std::size_t>(cell)] = Rgb{255, 255, 255};
  save(9, capture_bytes(screen));
  ASSERT_TRUE(decode(9)) << err_;
  EXPECT_EQ(slot_, payload);
}

// A frame's capture, damaged, and the one line expected for it.
struct FailureCase {
  const char* what;
  unsigned frame;
  // Damages the screen, or the painted capture; an empty capture is not saved.
  void (*damage)(Screen&, std::vector<std::uint8_t>&);
  const char* message;  // followed by the capture name
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class FrameFailureTest : public FrameDecoderTest,
                         public testing::WithParamInterface<FailureCase> {};

TEST_P(FrameFailureTest, PrintsOneLineNamingTheCapture) {
  const FailureCase c = GetParam();
  const Payload payload = random_payload(4);
  Screen screen =
      frame_screen(payload.data(), static_cast<std::uint8_t>(c.frame));
  std::vector<std::uint8_t> capture = capture_bytes(screen);
  c.damage(screen, capture);
  // A capture that kept its length is painted again, to pick up damage done to the screen. A case
  // that edits capture bytes must therefore also change the length, or its edit is lost.
  if (capture.size() == kCaptureFileBytes) capture = capture_bytes(screen);
  if (!capture.empty()) save(c.frame, capture);
  EXPECT_FALSE(decode(c.frame));
  EXPECT_EQ(err_, std::string(c.message) + name(c.frame) + "\n") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrameFailureTest,
    testing::Values(
        FailureCase{"missing capture", 3,
                    [](Screen&, std::vector<std::uint8_t>& c) { c.clear(); },
                    "Error reading file "},
        FailureCase{"header only, no pixel data", 1,
                    [](Screen&, std::vector<std::uint8_t>& c) {
                      c.resize(54);
                      // With file_size 54 and image_size 0 the header is consistent, so it is the
                      // size comparison in decode_frame() that refuses the file.
                      put_le32(c, 2, 54);
                      put_le32(c, 34, 0);
                    },
                    "Error reading file "},
        FailureCase{"capture cut short", 1,
                    [](Screen&, std::vector<std::uint8_t>& c) { c.pop_back(); },
                    "Error reading file "},
        FailureCase{"white cell 0 beats a wrong control block", 2,
                    [](Screen& s, std::vector<std::uint8_t>&) {
                      s.cells[0] = Rgb{255, 255, 255};
                      // Cell 976 starts control byte 2, the frame number: 960 + 2 * 8 = 976. The
                      // colour is the fault reported, because control values are compared after
                      // the sampled cells are decoded.
                      paint_byte(s, 976, 77);
                    },
                    "Invalid color in pattern in file "},
        FailureCase{"red cell in payload byte 119", 2,
                    [](Screen& s, std::vector<std::uint8_t>&) {
                      s.cells[959] = Rgb{0, 0, 200};
                    },
                    "Invalid color in pattern in file "},
        FailureCase{"invalid cell in the spare byte", 2,
                    [](Screen& s, std::vector<std::uint8_t>&) {
                      // The spare byte's value is not compared, but its cells are decoded like the
                      // others, so a bad colour there still refuses the frame.
                      s.cells[991] = Rgb{128, 255, 0};
                    },
                    "Invalid color in pattern in file "}));

TEST_F(FrameDecoderTest, WrongSumIsRefusedWithTheNumbersRead) {
  Payload payload;
  payload.fill(1);
  // The payload adds up to 120 and the control block claims 121. The frame number is right, so the
  // sum alone is at fault.
  save(7, capture_bytes(frame_screen(payload.data(), {0, 121, 7, 0})));
  EXPECT_FALSE(decode(7));
  EXPECT_EQ(err_,
            "Control sequence error in file " + name(7) + " 120 0 121 7\n");
}

// The control error line carries the numbers as decimal, never as characters.
TEST_F(FrameDecoderTest, ControlErrorLineShowsSumAndControlBytes) {
  // Payload sum 1234 = 4 * 256 + 210, shown as frame 1 but stored as frame 2.
  Payload payload;
  payload.fill(0);
  for (int i = 0; i < 4; ++i) payload[static_cast<std::size_t>(i)] = 250;
  payload[4] = 234;
  // The stored sum is right, so the frame number alone is at fault. The comparison comes after
  // decoding, which is why the slot is expected to hold the full payload.
  save(2, capture_bytes(frame_screen(payload.data(), {4, 210, 1, 0})));
  EXPECT_FALSE(decode(2));
  EXPECT_EQ(err_,
            "Control sequence error in file " + name(2) + " 1234 4 210 1\n");
  EXPECT_EQ(slot_, payload);
}

TEST_F(FrameDecoderTest, FrameShownUnderAnotherNumberIsRefused) {
  const Payload payload = random_payload(5);
  save(2, capture_bytes(frame_screen(payload.data(), 1)));
  unsigned sum = 0;
  for (std::uint8_t b : payload) sum += b;
  EXPECT_FALSE(decode(2));
  EXPECT_EQ(err_, "Control sequence error in file " + name(2) + " " +
                      std::to_string(sum) + " " + std::to_string(sum >> 8) +
                      " " + std::to_string(sum & 0xFF) + " 1\n");
}

TEST_F(FrameDecoderTest, SlotUntouchedWhenTheCaptureCannotBeRead) {
  // No capture was saved, so the read fails before the slot is cleared and the constructor's fill
  // remains.
  EXPECT_FALSE(decode(1));
  Payload untouched;
  untouched.fill(0xCC);
  EXPECT_EQ(slot_, untouched);
}

TEST_F(FrameDecoderTest, SlotHoldsBitsDecodedBeforeAnInvalidCell) {
  Payload payload;
  payload.fill(0xFF);
  Screen screen = frame_screen(payload.data(), 1);
  screen.cells[8 * 3 + 2] = kPaintBorder;  // byte 3, third bit
  save(1, capture_bytes(screen));
  EXPECT_FALSE(decode(1));
  Payload expected;
  expected.fill(0);
  expected[0] = expected[1] = expected[2] = 0xFF;
  // The first two cells of byte 3 were green, 0x80 + 0x40 = 0xC0, before cell 26 stopped the
  // decoding. Later bytes are zero, not 0xCC, as the whole slot is cleared beforehand.
  expected[3] = 0xC0;
  EXPECT_EQ(slot_, expected);
}

// Frame number 0 asks for whatever frame number the control block holds,
// never 0; any other asks for itself. The sum must match either way.
TEST(ControlBlockTest, FrameNumberZeroMeansTheOneTheControlBlockHolds) {
  const struct {
    ControlBlock control;
    unsigned sum;
    std::uint8_t asked;
    bool holds, decodes;
  } cases[] = {
      {{0x12, 0x34, 7, 0}, 0x1234, 7, true, true},
      {{0x12, 0x34, 7, 0}, 0x1234, 0, true, true},
      {{0x12, 0x34, 7, 0}, 0x1234, 8, false, false},
      {{0x12, 0x34, 7, 0}, 0x1235, 0, true, false},
      {{0x12, 0x34, 7, 9}, 0x1234, 7, true, true},
      {{0x12, 0x34, 0, 0}, 0x1234, 0, false, false},
      {{0x00, 0x00, 0, 0}, 0, 0, false, false},
      {{0xFF, 0x00, 255, 0}, 0xFF00, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.asked));
    EXPECT_EQ(control_holds_frame(c.control, c.asked), c.holds);
    EXPECT_EQ(control_decodes(c.control, c.sum, c.asked), c.decodes);
    if (c.asked != 0) {
      EXPECT_EQ(control_decodes(c.control, c.sum, c.asked),
                control_block_matches(c.sum, c.control, c.asked));
    }
  }
}

}  // namespace
