// Runs the built scantape-pick as a user would on screen recordings made by
// the ffmpeg program, then scantape on the series it writes, to the exact
// K7 file. Skipped, with the reason, without the ffmpeg program.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/shot_time.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/k7_parser.h"
#include "tests/support/pick_table.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Data whose frames all differ, so that a frame taken from the wrong shot
// shows in the K7 file.
std::vector<std::uint8_t> transfer_data(unsigned frames) {
  std::vector<std::uint8_t> data(frames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + i / 120 * 41 + 5);
  return data;
}

class PickVideoTest : public testing::Test {
 protected:
  void SetUp() override {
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
    accept_console_line_ends(result);
    accept_windows_separators(result);
    return result;
  }

  // Records |data| under |plan| as |name| in the scratch directory.
  VideoRecording record(const std::vector<std::uint8_t>& data,
                        const VideoRecordingPlan& plan,
                        const std::string& name) {
    return make_video_recording(data, plan, dir_.file(name));
  }

  // scantape on the series cap001.bmp ...: the K7 file holds |payload|.
  void expect_k7(const std::vector<std::uint8_t>& payload, unsigned frames) {
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {},
            "cap 3 " + std::to_string(frames) + " prog 8192 8192\n");
    EXPECT_EQ(t.exit_status, 0) << t.err;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_file(dir_.file("prog.k7"), bytes));
    const ParsedK7 k7 = parse_k7(bytes);
    EXPECT_TRUE(k7.well_formed);
    EXPECT_EQ(k7.image, expected_load_image(payload, 8192, 8192));
  }

  // The series files and temporaries in the scratch directory.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("cap", 0) == 0 || name.rfind(".scantape", 0) == 0)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
};

struct RecordingCase {
  const char* name;
  VideoRecordingPlan plan;
};

VideoRecordingPlan plan_of(VideoEncoding encoding) {
  VideoRecordingPlan plan;
  plan.encoding = encoding;
  return plan;
}

std::vector<RecordingCase> whole_recordings() {
  std::vector<RecordingCase> cases;
  cases.push_back({"x264.mp4", plan_of(VideoEncoding::kX264Mp4)});
  cases.push_back({"x264.mkv", plan_of(VideoEncoding::kX264Mkv)});
  cases.push_back({"ffv1.mkv", plan_of(VideoEncoding::kFfv1Mkv)});
  cases.push_back({"mjpeg.avi", plan_of(VideoEncoding::kMjpegAvi)});
  cases.push_back({"x264.ts", plan_of(VideoEncoding::kX264Ts)});
  VideoRecordingPlan fifty = plan_of(VideoEncoding::kX264Mkv);
  fifty.fps = 50;
  cases.push_back({"fifty.mkv", fifty});
  VideoRecordingPlan limited = plan_of(VideoEncoding::kX264Mp4);
  limited.limited_range = true;
  cases.push_back({"limited.mp4", limited});
  VideoRecordingPlan interlaced = plan_of(VideoEncoding::kX264Mkv);
  interlaced.interlaced = true;
  interlaced.hold = 3;
  interlaced.torn = 1;
  cases.push_back({"i576.mkv", interlaced});
  VideoRecordingPlan chain = plan_of(VideoEncoding::kX264Mp4);
  chain.placement = {48, 90, 624, 396};
  chain.resampling = Resampling::kBilinear;
  cases.push_back({"chain.mp4", chain});
  return cases;
}

// Every kind of recording gives the series from which scantape writes the
// exact K7 file, each frame named by its time in the table.
TEST_F(PickVideoTest, EveryKindOfRecordingGivesTheExactTape) {
  constexpr unsigned kFrames = 5;
  const std::vector<std::uint8_t> data = transfer_data(kFrames);
  for (const RecordingCase& c : whole_recordings()) {
    SCOPED_TRACE(c.name);
    if (!encoding_available(c.plan.encoding)) {
      ADD_FAILURE() << "ffmpeg lacks the encoder of " << c.name;
      continue;
    }
    const VideoRecording recording = record(data, c.plan, c.name);
    ASSERT_TRUE(recording.ok) << recording.error;
    const ChildResult p = run(SCANTAPE_PICK_PROGRAM, {c.name});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_TRUE(
        has(p.out, "scantape answers: cap 3 " + std::to_string(kFrames) + "\n"))
        << p.out;
    EXPECT_TRUE(has(p.out, std::string(c.name) + "@00:00:")) << p.out;
    EXPECT_TRUE(has(p.out, "rectified capture")) << p.out;
    EXPECT_EQ(p.err, "");
    expect_k7(recording.payload, kFrames);
    for (unsigned n = 1; n <= kFrames; ++n)
      fs::remove(dir_.file(numbered_name("cap", n, 3)));
    fs::remove(dir_.file("prog.k7"));
    fs::remove(dir_.file(c.name));
    EXPECT_EQ(written(), std::vector<std::string>{});
  }
}

// A recording that never shows a frame names it by the times of the shots
// around it, and gives the check command that shows them, its file name
// quoted for the shell; nothing is written.
TEST_F(PickVideoTest, AMissingFrameIsNamedByTimesWithTheCheckCommand) {
  const std::vector<std::uint8_t> data = transfer_data(5);
  VideoRecordingPlan plan = plan_of(VideoEncoding::kFfv1Mkv);
  plan.skipped = {3};
  const VideoRecording recording = record(data, plan, "my take.mkv");
  ASSERT_TRUE(recording.ok) << recording.error;
  std::int64_t first_of_4 = -1;
  for (const ScreenShowing& s : recording.showings)
    if (s.number == 4 && first_of_4 < 0) first_of_4 = s.first_ms;
  ASSERT_GE(first_of_4, 0);
  const ChildResult p = run(SCANTAPE_PICK_PROGRAM, {"my take.mkv"});
  EXPECT_EQ(p.exit_status, 1);
  EXPECT_TRUE(has(p.err,
                  "scantape-pick: frame 3: no shot; last shot of frame 2 at "
                  "my take.mkv@00:00:"))
      << p.err;
  EXPECT_TRUE(has(p.err, ", first of frame 4 at my take.mkv@" +
                             shot_time_text(first_of_4) + "\n"))
      << p.err;
  EXPECT_TRUE(has(p.err,
                  "\nscantape-pick: to see the frames between: "
                  "scantape-check --from 00:00:"))
      << p.err;
  // The name is quoted for the shell the line is pasted into: cmd on
  // Windows.
  EXPECT_TRUE(has(
      p.err, " --to " + shot_time_text(first_of_4) +
                 (kWindowsConsole ? " \"my take.mkv\"\n" : " 'my take.mkv'\n")))
      << p.err;
  EXPECT_TRUE(has(p.err, "the series is not complete: nothing written"));
  // Every error line, the command's too, starts with the program's name.
  std::istringstream lines(p.err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.starts_with("scantape-pick: ")) << line;
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// A recording cut in the middle of the transfer's second showing gives the
// frames before the cut, and says in one line that it could not be read
// to the end.
TEST_F(PickVideoTest, ACutRecordingGivesTheFramesBeforeTheCut) {
  const std::vector<std::uint8_t> data = transfer_data(4);
  VideoRecordingPlan plan = plan_of(VideoEncoding::kX264Mkv);
  plan.repeats = 2;
  plan.cut_at = 0.75;
  const VideoRecording recording = record(data, plan, "cut.mkv");
  ASSERT_TRUE(recording.ok) << recording.error;
  ASSERT_TRUE(recording.cut);
  const ChildResult p = run(SCANTAPE_PICK_PROGRAM, {"cut.mkv"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_TRUE(has(p.err, "scantape-pick: cut.mkv: ")) << p.err;
  EXPECT_TRUE(has(p.err, "decode error")) << p.err;
  EXPECT_TRUE(has(p.out, "scantape answers: cap 3 4\n")) << p.out;
  expect_k7(recording.payload, 4);
}

// Pictures and recordings are taken together in name order: a frame's
// winner is its first shot in that order, here a picture before the
// recording, and files named as recordings that hold none are named with
// the video reader's reason.
TEST_F(PickVideoTest, PicturesAndRecordingsMixInTheOrderGiven) {
  const std::vector<std::uint8_t> data = transfer_data(4);
  const VideoRecording recording =
      record(data, plan_of(VideoEncoding::kX264Mp4), "rec.mp4");
  ASSERT_TRUE(recording.ok) << recording.error;
  fs::create_directory(dir_.file("early"));
  for (std::uint8_t n = 1; n <= 2; ++n)
    ASSERT_TRUE(write_file(
        dir_.file("early/s" + std::to_string(n) + ".bmp"),
        capture_bytes(frame_screen(
            recording.payload.data() + (n - 1) * kFramePayload, n))));
  ASSERT_TRUE(
      write_file(dir_.file("notes.mkv"), std::vector<std::uint8_t>(100, 'x')));
  std::string error;
  ASSERT_TRUE(run_ffmpeg(dir_.path(),
                         {"-f", "lavfi", "-i", "anullsrc", "-t", "0.5", "-c:a",
                          "flac", "sound.mkv"},
                         error))
      << error;
  const ChildResult p = run(SCANTAPE_PICK_PROGRAM,
                            {"sound.mkv", "rec.mp4", "early", "notes.mkv"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_TRUE(has(table_line(p.out, 1), "  early/s1.bmp  ")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 2), "  early/s2.bmp  ")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 3), "  rec.mp4@00:00:")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 4), "  rec.mp4@00:00:")) << p.out;
  EXPECT_TRUE(has(p.out, "Not captures: notes.mkv (")) << p.out;
  EXPECT_TRUE(has(p.out, "), sound.mkv (no video stream)\n")) << p.out;
  EXPECT_TRUE(has(p.out, "2 hard links, 2 rectified captures")) << p.out;
  expect_k7(recording.payload, 4);
}

}  // namespace
