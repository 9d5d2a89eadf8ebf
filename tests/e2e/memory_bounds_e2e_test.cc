// Runs the built scantape-pick and scantape-check as a user would on a
// 720 x 576 recording, on the same recording holding its stream 300 times,
// and on a file too long to be a picture, and holds their peak memory (the
// child's, from getrusage) to the bounds the manual states: 64 MiB for a
// PAL recording whatever -j asks and however many streams it holds.
// Skipped, with the reason, without the ffmpeg program, under wine, whose
// own libraries a Windows program's peak holds too, and under
// AddressSanitizer, whose shadow memory and quarantine are no user's.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/address_sanitizer.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;

// The bound the manual states for a 720 x 576 recording, in KiB.
constexpr long kPalBoundKib = 64 * 1024;
constexpr int kStreams = 300;
constexpr unsigned kTransferFrames = 12;

// The last line of |text|, without its newline.
std::string last_line(const std::string& text) {
  std::string body = text;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  return body.substr(body.rfind('\n') + 1);
}

class MemoryBoundsTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNDER_ADDRESS_SANITIZER("whose shadow memory counts as the run's");
    if (kWindowsConsole)
      GTEST_SKIP() << "under wine the peak holds wine's own libraries too: "
                      "the bounds are the native build's";
    if (ffmpeg_program().empty() ||
        !encoding_available(VideoEncoding::kX264Mp4))
      GTEST_SKIP() << "the ffmpeg program with x264, which makes the "
                      "recordings, is not installed";
  }

  ChildResult run(const std::string& program,
                  std::vector<std::string> arguments) {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.default_signals = true;
    child.timeout_seconds = 300;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    return result;
  }

  // A PAL x264 recording of a transfer of kTransferFrames frames, as
  // rec.mp4, and the payload it carries.
  void make_recording() {
    payload_.resize(kTransferFrames * kFramePayload);
    for (std::size_t i = 0; i < payload_.size(); ++i)
      payload_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const VideoRecording made = make_video_recording(
        payload_, VideoRecordingPlan{}, dir_.file("rec.mp4"));
    ASSERT_TRUE(made.ok) << made.error;
  }

  ScratchDir dir_;
  std::vector<std::uint8_t> payload_;
};

// 1024 judging threads asked for: the pictures they would hold are bounded
// by one budget, and the whole series is still written.
TEST_F(MemoryBoundsTest, PickJudgesAPalRecordingWithin64MiBAtAnyJobs) {
  make_recording();
  for (const char* jobs : {"1", "1024"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = std::string("out") + jobs;
    fs::create_directories(dir_.file(out));
    const ChildResult r =
        run(SCANTAPE_PICK_PROGRAM, {"-j", jobs, "-o", out + "/cap", "rec.mp4"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_.file(out + "/cap012.bmp"))) << r.out;
    EXPECT_FALSE(fs::exists(dir_.file(out + "/cap013.bmp")));
    EXPECT_LE(r.max_rss_kib, kPalBoundKib)
        << r.max_rss_kib << " KiB at -j " << jobs;
  }
}

// The same stream 300 times in one file: only the best is opened and
// probed, so both companions read it in what one stream takes.
TEST_F(MemoryBoundsTest, AFileOf300StreamsCostsWhatOneDoes) {
  make_recording();
  std::vector<std::string> arguments = {"-i", "rec.mp4"};
  for (int i = 0; i < kStreams; ++i) {
    arguments.push_back("-map");
    arguments.push_back("0:v");
  }
  arguments.insert(arguments.end(), {"-c", "copy", "many.mkv"});
  std::string error;
  ASSERT_TRUE(run_ffmpeg(dir_.path(), arguments, error)) << error;

  fs::create_directories(dir_.file("one"));
  fs::create_directories(dir_.file("many"));
  const ChildResult one =
      run(SCANTAPE_PICK_PROGRAM, {"-o", "one/cap", "rec.mp4"});
  const ChildResult many =
      run(SCANTAPE_PICK_PROGRAM, {"-o", "many/cap", "many.mkv"});
  EXPECT_EQ(one.exit_status, 0) << one.err;
  EXPECT_EQ(many.exit_status, 0) << many.err;
  EXPECT_TRUE(fs::exists(dir_.file("many/cap012.bmp"))) << many.out;
  EXPECT_LE(many.max_rss_kib, kPalBoundKib);
  // A few MiB apart at most: the streams beside the best cost nothing.
  EXPECT_LT(many.max_rss_kib, one.max_rss_kib + 8 * 1024)
      << one.max_rss_kib << " KiB for one stream, " << many.max_rss_kib
      << " KiB for " << kStreams;

  const ChildResult checked_one = run(SCANTAPE_CHECK_PROGRAM, {"rec.mp4"});
  const ChildResult checked_many = run(SCANTAPE_CHECK_PROGRAM, {"many.mkv"});
  // The same frames judged the same way: only the file's name differs.
  EXPECT_FALSE(checked_many.out.empty());
  EXPECT_EQ(checked_many.exit_status, checked_one.exit_status);
  EXPECT_EQ(last_line(checked_many.out), last_line(checked_one.out));
  EXPECT_LE(checked_many.max_rss_kib, kPalBoundKib);
  EXPECT_LT(checked_many.max_rss_kib, checked_one.max_rss_kib + 8 * 1024)
      << checked_one.max_rss_kib << " KiB for one stream, "
      << checked_many.max_rss_kib << " KiB for " << kStreams;
}

// A file longer than any picture is refused by its length before it is
// read: check holds a few megabytes, not the 128 MiB it once read first.
TEST_F(MemoryBoundsTest, CheckRefusesAFileTooLongBeforeReadingIt) {
  // A 16 x 16 BMP's header, no capture: check reads it as a picture.
  std::vector<std::uint8_t> header(54);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
      header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + 16 * 16 * 3);
  put32(10, 54);
  put32(14, 40);
  put32(18, 16);
  put32(22, 16);
  header[26] = 1;
  header[28] = 24;
  ASSERT_TRUE(write_file(dir_.file("small.bmp"), header));
  ASSERT_TRUE(write_file(dir_.file("long.bmp"), header));
  fs::resize_file(dir_.file("long.bmp"), std::uintmax_t{200} << 20);
  const ChildResult small = run(SCANTAPE_CHECK_PROGRAM, {"small.bmp"});
  const ChildResult r = run(SCANTAPE_CHECK_PROGRAM, {"long.bmp"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("longer than 128 MiB"), std::string::npos) << r.out;
  EXPECT_LT(r.max_rss_kib, small.max_rss_kib + 4 * 1024)
      << small.max_rss_kib << " KiB for a capture, " << r.max_rss_kib
      << " KiB for a 200 MiB file";
}

}  // namespace
