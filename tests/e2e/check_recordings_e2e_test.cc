// Runs the built scantape-check as a user would on screen recordings made by
// the ffmpeg program that it cannot take as a transfer: too large, showing
// no grid, and a recording among captures.
// Checks what it prints, its exit status, and that it writes nothing.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CheckRecordingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The recordings are made here, with the ffmpeg program.
    REQUIRE_FFMPEG();
  }

  ChildResult check(std::vector<std::string> arguments) {
    ChildRun child;
    child.program = SCANTAPE_CHECK_PROGRAM;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.default_signals = true;
    child.timeout_seconds = 120;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  // Runs ffmpeg in the scratch directory.
  void ffmpeg(const std::vector<std::string>& arguments) {
    std::string error;
    ASSERT_TRUE(run_ffmpeg(dir_.path(), arguments, error)) << error;
  }

  // A short FFV1 recording of frames 1 and 2 of a transfer, as |name|.
  void record_transfer(const std::string& name) {
    std::vector<std::uint8_t> data(2 * kFramePayload);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 29 + 3);
    VideoRecordingPlan plan;
    plan.encoding = VideoEncoding::kFfv1Mkv;
    plan.hold = 2;
    plan.torn = 0;
    const VideoRecording recording =
        make_video_recording(data, plan, dir_.file(name));
    ASSERT_TRUE(recording.ok) << recording.error;
  }

  // The names of the files in the scratch directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
};

// Frames larger than 3840 x 2160 refuse the recording whole, before any
// frame is judged: an error line naming its size, status 1; a recording
// after it is still checked.
TEST_F(CheckRecordingsTest, ARecordingAboveTheLargestFrameIsAnErrorLine) {
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=3848x2168:r=25", "-frames:v",
          "2", "-c:v", "ffv1", "big.mkv"});
  record_transfer("rec.mkv");
  const ChildResult alone = check({"big.mkv"});
  EXPECT_EQ(alone.exit_status, 1);
  EXPECT_EQ(alone.err,
            "scantape-check: big.mkv: 3848 x 2168 pixels, larger than 3840 x "
            "2160\n");
  EXPECT_EQ(alone.out, "0 of 0 frames decode\n");

  const ChildResult both = check({"--overlay", "ov", "big.mkv", "rec.mkv"});
  EXPECT_EQ(both.exit_status, 1);
  EXPECT_EQ(both.err,
            "scantape-check: big.mkv: 3848 x 2168 pixels, larger than 3840 x "
            "2160\n");
  EXPECT_TRUE(has(both.out, "rec.mkv@00:00:00.000: decodes as frame 1\n"))
      << both.out;
  EXPECT_FALSE(has(both.out, "big")) << both.out;
  EXPECT_TRUE(both.out.ends_with(
      "\n4 of 4 frames decode; frames 1-2 seen, none missing\n"))
      << both.out;
  std::vector<std::string> overlays;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.file("ov")))
    overlays.push_back(entry.path().filename().string());
  EXPECT_EQ(overlays.size(), 4u);
  EXPECT_TRUE(std::none_of(
      overlays.begin(), overlays.end(),
      [](const std::string& name) { return name.rfind("big", 0) == 0; }));
}

// A recording where no frame decodes, blank or noise: each frame is a
// verdict line that finds no grid, and the summary counts none that
// decode and names no frame number; status 1, nothing written.
TEST_F(CheckRecordingsTest, ARecordingWhereNoFrameDecodesSaysSoInItsSummary) {
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-frames:v", "6",
          "-c:v", "ffv1", "blank.mkv"});
  ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=720x576:r=25", "-vf",
          "noise=alls=100:allf=t", "-frames:v", "6", "-c:v", "ffv1",
          "noise.mkv"});
  for (const char* name : {"blank.mkv", "noise.mkv"}) {
    SCOPED_TRACE(name);
    const ChildResult result = check({name});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with("\n0 of 6 frames decode\n")) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '@'), 12)
        << result.out;
    EXPECT_TRUE(has(result.out, std::string(name) +
                                    "@00:00:00.200/bottom: does not "
                                    "decode\n  no grid found"))
        << result.out;
    EXPECT_FALSE(has(result.out, "decodes as")) << result.out;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"blank.mkv", "noise.mkv"}));
}

// A PAL x264 recording of 60 screens with three torn pictures between each,
// checked whole: every picture that decodes lies within a showing of the
// screen of that frame number, whole or by a field; no torn picture is
// reported as a frame, whatever its sum happens to be at some geometry.
TEST_F(CheckRecordingsTest, TornPicturesNeverDecode) {
  std::vector<std::uint8_t> data(60 * kFramePayload);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>((i * 7919 + i / 13 * 104729) >> 3);
  VideoRecordingPlan plan;
  plan.hold = 2;
  plan.torn = 3;
  const VideoRecording rec =
      make_video_recording(data, plan, dir_.file("rec.mkv"));
  ASSERT_TRUE(rec.ok) << rec.error;
  const ChildResult result = check({"rec.mkv"});
  EXPECT_EQ(result.err, "");
  int decoded = 0;
  const std::string lead = "rec.mkv@";
  for (std::size_t at = result.out.find(lead); at != std::string::npos;
       at = result.out.find(lead, at + 1)) {
    const std::string line =
        result.out.substr(at, result.out.find('\n', at) - at);
    const std::size_t verdict = line.find(": decodes as frame ");
    if (verdict == std::string::npos) continue;
    ++decoded;
    const std::string time = line.substr(lead.size(), 12);  // HH:MM:SS.mmm
    const std::int64_t ms =
        ((std::stoll(time.substr(0, 2)) * 60 + std::stoll(time.substr(3, 2))) *
             60 +
         std::stoll(time.substr(6, 2))) *
            1000 +
        std::stoll(time.substr(9, 3));
    const unsigned number = static_cast<unsigned>(std::stoul(
        line.substr(verdict + std::string(": decodes as frame ").size())));
    bool shown = false;
    for (const ScreenShowing& s : rec.showings)
      shown |= s.number == number && ms >= s.first_ms && ms <= s.last_ms;
    EXPECT_TRUE(shown) << line;
  }
  // Every whole screen is seen.
  EXPECT_GE(decoded, 60 * 2) << result.out;
  EXPECT_TRUE(has(result.out, "frames 1-60 seen, none missing\n"))
      << result.out.substr(result.out.size() > 300 ? result.out.size() - 300
                                                   : 0);
}

// A recording among captures is checked frame by frame beside them, and
// --help says nothing of a build without video.
TEST_F(CheckRecordingsTest, ARecordingIsCheckedBesideTheCaptures) {
  record_transfer("rec.mkv");
  std::vector<std::uint8_t> payload(kFramePayload, 0x5a);
  ASSERT_TRUE(write_file(dir_.file("c.bmp"),
                         capture_bytes(frame_screen(payload.data(), 7))));

  const ChildResult help = check({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_FALSE(has(help.out, "This build reads no video")) << help.out;

  const ChildResult result = check({"rec.mkv", "c.bmp"});
  EXPECT_TRUE(has(result.out, "c.bmp: decodes as frame 7\n")) << result.out;
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.000: decodes as frame 1\n"))
      << result.out;
  EXPECT_EQ(files(), (std::vector<std::string>{"c.bmp", "rec.mkv"}));
}

}  // namespace
