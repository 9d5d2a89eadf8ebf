// Runs the built scantape-pick, scantape-check and scantape as a user would
// on stills larger than any recording's frame: a 12 MP phone's 4032 x 3024
// and the largest picture read, 8192 x 8192, each showing the sender's
// screen scaled up whole. scantape-pick then scantape make the exact K7
// from them, check reads them, and a picture one pixel wider than the
// largest is refused by its size, as any shot that is no picture is.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/address_sanitizer.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/k7_parser.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr unsigned kFrames = 2;

Bytes transfer_data() {
  Bytes data(kFrames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 41 + i / 120 * 23 + 7);
  return data;
}

// A still of |width| x |height| with the sender's screen scaled up by a
// whole |scale| at |left|, |top|, as a JPEG, a PNG or a 24-bit BMP.
enum class StillFile { kJpeg, kPng, kBmp };
struct Still {
  const char* name;
  int width;
  int height;
  int scale;
  int left;
  int top;
  StillFile file;
};

const char* extension(StillFile file) {
  return file == StillFile::kJpeg  ? ".jpg"
         : file == StillFile::kPng ? ".png"
                                   : ".bmp";
}

class BigPictureTest : public testing::Test {
 protected:
  ChildResult run(const std::string& program,
                  std::vector<std::string> arguments,
                  const std::string& input = "") {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.input = input;
    child.default_signals = true;
    child.timeout_seconds = 600;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    accept_windows_separators(result);
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  // The picture of frame |n| of |data| in |still|'s size.
  Bytes picture(const Bytes& data, unsigned n, const Still& still) {
    Bytes padded = data;
    padded.resize(kFrames * kFramePayload, 0);
    const Screen screen = frame_screen(padded.data() + (n - 1) * kFramePayload,
                                       static_cast<std::uint8_t>(n));
    const SimulatedFrame frame = render_screen(
        screen, still.width, still.height,
        {static_cast<double>(still.left), static_cast<double>(still.top),
         static_cast<double>(kSenderWidth * still.scale),
         static_cast<double>(kSenderHeight * still.scale)},
        Resampling::kNearest);
    switch (still.file) {
      case StillFile::kJpeg:
        return jpeg_file(frame, 90);
      case StillFile::kPng:
        return png_file(frame);
      case StillFile::kBmp:
        break;
    }
    return bmp_file(frame, BmpStyle{});
  }

  // scantape on the series cap001.bmp ...: the K7 file holds |data|.
  void expect_k7(const Bytes& data) {
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {},
            "cap 3 " + std::to_string(kFrames) + " prog 8192 8192\n");
    ASSERT_EQ(t.exit_status, 0) << t.err;
    Bytes bytes;
    ASSERT_TRUE(read_file(dir_.file("prog.k7"), bytes));
    const ParsedK7 k7 = parse_k7(bytes);
    ASSERT_TRUE(k7.well_formed);
    Bytes whole = data;
    whole.resize(kFrames * kFramePayload, 0);
    EXPECT_EQ(k7.image, expected_load_image(whole, 8192, 8192));
  }

  ScratchDir dir_;
};

// A phone's still and the largest picture, each frame once, the cells 96
// and 200 pixels wide: pick writes the series scantape reads to the exact
// K7, and check finds the grid of each still and the frame it holds. The
// largest is also a BMP for its second frame, 201 MB, longer than any file
// read whole: its rows are read straight into the frame.
TEST_F(BigPictureTest, StillsUpToTheLargestPictureReachTheExactK7) {
  const Bytes data = transfer_data();
  const Still stills[] = {
      {"phone", 4032, 3024, 12, 96, 312, StillFile::kJpeg},
      {"largest", 8192, 8192, 25, 96, 1596, StillFile::kJpeg},
      {"largest, a BMP", 8192, 8192, 25, 96, 1596, StillFile::kBmp},
  };
  for (const Still& still : stills) {
    SCOPED_TRACE(still.name);
    fs::remove_all(dir_.file("shots"));
    fs::create_directories(dir_.file("shots"));
    std::string second;
    for (unsigned n = 1; n <= kFrames; ++n) {
      // The first frame a JPEG, the second as the still says.
      Still made = still;
      if (n == 1) made.file = StillFile::kJpeg;
      const std::string name =
          "shots/s" + std::to_string(n) + extension(made.file);
      const Bytes bytes = picture(data, n, made);
      ASSERT_FALSE(bytes.empty());
      ASSERT_TRUE(write_file(dir_.file(name), bytes));
      second = name;
    }
    const ChildResult p = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "shots"});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    expect_k7(data);
    for (unsigned n = 1; n <= kFrames; ++n)
      fs::remove(dir_.file("cap00" + std::to_string(n) + ".bmp"));
    fs::remove(dir_.file("prog.k7"));

    // check reads the still as any picture that is no capture: its grid,
    // the frame it decodes as, and the line that scales it to a capture.
    const ChildResult c = run(SCANTAPE_CHECK_PROGRAM, {second});
    EXPECT_EQ(c.exit_status, 1) << c.out << c.err;
    EXPECT_TRUE(
        has(c.out, std::to_string(still.width) + " x " +
                       std::to_string(still.height) + " pixels") ||
        has(c.out, "header field width is " + std::to_string(still.width)))
        << c.out;
    EXPECT_TRUE(has(c.out, "  at that grid: decodes as frame 2\n")) << c.out;
    EXPECT_TRUE(has(c.out, "ffmpeg ")) << c.out;
    EXPECT_FALSE(has(c.out, "larger than")) << c.out;
    EXPECT_FALSE(has(c.out, "longer than")) << c.out;
#if !defined(SCANTAPE_ADDRESS_SANITIZER) && !defined(SCANTAPE_WINDOWS_CONSOLE)
    // The picture is held once beside what the decoder needs: its JPEG
    // decoder holds half a picture of colour planes beside its picture,
    // and the frame grows as that picture is given back, never a second
    // whole copy (1.5 copies and the program, not 2); a BMP's rows go
    // straight into the frame.
    const long picture_kib = 3L * still.width * still.height / 1024;
    EXPECT_LT(c.max_rss_kib, picture_kib * 7 / 4 + 16 * 1024)
        << c.max_rss_kib << " KiB for " << picture_kib << " KiB of pixels";
#endif
  }
}

// A picture one pixel wider than the largest is refused by its size, named
// with the limit, by check and by pick, with the exit status of any other
// file that is no picture.
TEST_F(BigPictureTest, APictureWiderThanTheLargestIsRefusedByItsSize) {
  const Bytes data = transfer_data();
  const Bytes wide =
      picture(data, 1, {"wide", 8193, 100, 1, 0, 0, StillFile::kPng});
  ASSERT_FALSE(wide.empty());
  ASSERT_TRUE(write_file(dir_.file("wide.png"), wide));
  ASSERT_TRUE(write_file(dir_.file("text.png"), Bytes(300, 'x')));
  const std::string words = "8193 x 100 pixels, larger than 8192 x 8192";

  const ChildResult c = run(SCANTAPE_CHECK_PROGRAM, {"wide.png"});
  const ChildResult c_other = run(SCANTAPE_CHECK_PROGRAM, {"text.png"});
  EXPECT_TRUE(has(c.out + c.err, words)) << c.out << c.err;
  EXPECT_NE(c.exit_status, 0);
  EXPECT_EQ(c.exit_status, c_other.exit_status) << c_other.out;

  fs::create_directories(dir_.file("shots"));
  fs::copy_file(dir_.file("wide.png"), dir_.file("shots/wide.png"));
  const ChildResult p = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "shots"});
  EXPECT_TRUE(has(p.out + p.err, words)) << p.out << p.err;
  fs::remove(dir_.file("shots/wide.png"));
  fs::copy_file(dir_.file("text.png"), dir_.file("shots/text.png"));
  const ChildResult p_other =
      run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "shots"});
  EXPECT_NE(p.exit_status, 0);
  EXPECT_EQ(p.exit_status, p_other.exit_status) << p_other.err;
  EXPECT_FALSE(fs::exists(dir_.file("cap001.bmp")));
}

}  // namespace
