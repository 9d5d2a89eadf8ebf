// Runs the built scantape-pick as a user would on long recordings and on a
// run killed while it holds the captures it kept from a recording: memory
// that does not grow with the number of frames, and the next run of the
// series removing what the killed run kept. Skipped, with the reason,
// without the ffmpeg program, and (for the killed run) without strace and
// root or under wine.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/address_sanitizer.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/k7_parser.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

#ifndef _WIN32
#include <unistd.h>

#include "tests/support/held_run.h"
#endif

namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const WindowsSkip kWindowsSkips[] = {
    {"TheNextRunRemovesTheCapturesAKilledRunKept",
     "the Windows program's file calls under wine are made partly by the "
     "wine server, so strace cannot hold the run at one of them"},
};

class PickVideoRunTest : public testing::Test {
 protected:
  void SetUp() override {
    skip_listed_on_windows(kWindowsSkips);
    if (ffmpeg_program().empty())
      GTEST_SKIP() << "the ffmpeg program, which makes the recordings, is "
                      "not installed";
  }

  ChildResult run(const std::string& program,
                  std::vector<std::string> arguments,
                  const std::string& input = "") {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.input = input;
    child.default_signals = true;
    child.timeout_seconds = 300;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    return result;
  }

  // The names in the scratch directory, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path()))
      found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  ScratchDir dir_;
};

// A recording's frames are named only while a report can name them: 40000
// frames that show no grid take no more memory than 1000. Each of them
// once kept a name and a look, some 180 bytes a frame.
TEST_F(PickVideoRunTest, MemoryDoesNotGrowWithTheNumberOfFrames) {
#ifdef SCANTAPE_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, whose quarantine of freed "
                  "memory grows with the number of frames";
#endif
  long peak_kib[2] = {};
  const char* const seconds[2] = {"4", "160"};
  for (int i = 0; i < 2; ++i) {
    const std::string name = std::string("tiny") + seconds[i] + ".mp4";
    std::string error;
    ASSERT_TRUE(run_ffmpeg(
        dir_.path(),
        {"-f", "lavfi", "-i",
         std::string("testsrc=size=32x32:rate=250:duration=") + seconds[i],
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
         name},
        error))
        << error;
    const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", name});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.out.find(std::string("Judged ") + (i == 0 ? "1000" : "40000") +
                         " shots: 0 counted"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("no shot is a capture that decodes: nothing written"),
              std::string::npos)
        << r.err;
    peak_kib[i] = r.max_rss_kib;
  }
  RecordProperty("peak_rss_kib_1000_frames", std::to_string(peak_kib[0]));
  RecordProperty("peak_rss_kib_40000_frames", std::to_string(peak_kib[1]));
  // Under wine the peak also holds wine's own bookkeeping, which grows by a
  // few MiB over a long run (4.6 MiB over these 40,000 frames once); the
  // native run holds pick's own memory to 3 MiB.
  const long allowed_kib = kWindowsConsole ? 8 * 1024 : 3 * 1024;
  EXPECT_LT(peak_kib[1], peak_kib[0] + allowed_kib)
      << peak_kib[0] << " KiB for 1000 frames, " << peak_kib[1]
      << " KiB for 40000";
}

#ifndef _WIN32

// A run killed by SIGKILL while it holds the captures it kept from a
// recording leaves them beside the series; the next run of the series
// removes them, and only them, says so in one line, and writes the series
// whole.
TEST_F(PickVideoRunTest, TheNextRunRemovesTheCapturesAKilledRunKept) {
  if (!strace_can_hold())
    GTEST_SKIP() << "holding a run at a chosen moment needs strace and root";
  std::vector<std::uint8_t> data(3 * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + i / 120 * 41 + 5);
  const VideoRecording made =
      make_video_recording(data, VideoRecordingPlan{}, dir_.file("rec.mp4"));
  ASSERT_TRUE(made.ok) << made.error;
  // What is not a kept capture of this series stays: another series'
  // kept capture, and a file of the user's.
  const std::string other = ".scantape-pick-0123456789abcdef-7-0.keep";
  ASSERT_TRUE(write_file(dir_.file(other), {1, 2, 3}));
  ASSERT_TRUE(write_file(dir_.file("cap.keep"), {4, 5, 6}));

  ScratchDir side;
  std::vector<std::string> kept;
  {
    // Held at its first rename or link: the writer putting the first new
    // file in place, when the run's kept captures are all there.
    HeldRun held(SCANTAPE_PICK_PROGRAM, dir_.path(),
                 "rename,renameat,renameat2,link,linkat", 1,
                 {"-o", "cap", "rec.mp4"}, false, side.file("pid"),
                 "/dev/null");
    const pid_t pick = held.program();
    ASSERT_GT(pick, 0);
    // The writer's new files appear once judging is over; it is held at
    // its first rename soon after.
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
      for (const std::string& name : names())
        if (starts_with(name, ".scantape-pick-") && ends_with(name, ".part"))
          writing = true;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing) << "the run never began to write";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(pick, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(held.wait(status), SIGKILL);
  }
  for (const std::string& name : names())
    if (starts_with(name, ".scantape-pick-") && ends_with(name, ".keep") &&
        name != other)
      kept.push_back(name);
  // One capture at least for each of the 3 frames.
  ASSERT_GE(kept.size(), 3u);

  const ChildResult second =
      run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "rec.mp4"});
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_TRUE(starts_with(
      second.err, "scantape-pick: removed " + std::to_string(kept.size()) +
                      " kept captures left by an earlier run that "
                      "was killed\n"))
      << second.err;
  EXPECT_EQ(names(),
            (std::vector<std::string>{other, "cap.keep", "cap001.bmp",
                                      "cap002.bmp", "cap003.bmp", "rec.mp4"}));
  const ChildResult t = run(SCANTAPE_PROGRAM, {}, "cap 3 3 prog 8192 8192\n");
  ASSERT_EQ(t.exit_status, 0) << t.err;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(read_file(dir_.file("prog.k7"), bytes));
  const ParsedK7 k7 = parse_k7(bytes);
  EXPECT_TRUE(k7.well_formed);
  EXPECT_EQ(k7.image, expected_load_image(made.payload, 8192, 8192));
}

#endif  // _WIN32

}  // namespace
