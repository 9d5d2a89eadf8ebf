// Runs the built scantape-check as a user would on screen recordings made
// by the ffmpeg program, and checks what it prints, its exit status and the
// files it writes. Skipped, with the reason, while scantape-check takes no
// video operands (its --help names no --from).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/k7_parser.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The screen of frame |number|: a payload that differs from frame to frame.
Screen numbered_screen(int number) {
  std::uint8_t payload[kFramePayload];
  for (std::size_t i = 0; i < kFramePayload; ++i)
    payload[i] = static_cast<std::uint8_t>(
        i * 53 + static_cast<std::size_t>(number * 71 + 3));
  return frame_screen(payload, static_cast<std::uint8_t>(number));
}

// A screen that never decodes: its control block holds a wrong sum.
Screen broken_screen() {
  std::uint8_t payload[kFramePayload] = {};
  return frame_screen(payload, {0x01, 0x02, 3, 0});
}

class CheckVideoTest : public testing::Test {
 protected:
  void SetUp() override {
    ChildResult help = run({"--help"});
    if (help.exit_status != 0 || !has(help.out, "--from"))
      GTEST_SKIP() << "scantape-check takes no video operands yet: its "
                      "--help names no --from";
    if (ffmpeg_program().empty())
      GTEST_SKIP() << "the ffmpeg program, which makes the recordings, is "
                      "not installed";
  }

  ChildResult run(std::vector<std::string> arguments) {
    ChildRun child;
    child.program = SCANTAPE_CHECK_PROGRAM;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.default_signals = true;
    child.timeout_seconds = 120;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    return result;
  }

  // Paints |screens| as canonical captures and records them at 25 frames a
  // second with FFV1 into |name|.
  void record(const std::vector<Screen>& screens, const std::string& name) {
    for (std::size_t i = 0; i < screens.size(); ++i)
      ASSERT_TRUE(write_file(
          dir_.file(numbered_name("s", static_cast<unsigned>(i + 1), 3)),
          capture_bytes(screens[i])));
    ChildRun child;
    child.program = ffmpeg_program();
    child.arguments = {"-nostdin",  "-hide_banner", "-loglevel", "error",
                       "-y",        "-framerate",   "25",        "-i",
                       "s%03d.bmp", "-c:v",         "ffv1",      name};
    child.working_dir = dir_.path();
    child.timeout_seconds = 120;
    ChildResult result;
    ASSERT_TRUE(run_child(child, result));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    for (std::size_t i = 0; i < screens.size(); ++i)
      std::filesystem::remove(
          dir_.file(numbered_name("s", static_cast<unsigned>(i + 1), 3)));
  }

  // Records |screens| as |record| does, then makes |name| of them: scaled
  // to 720 x 576 and woven two screens to a frame, the first in the top
  // field, as an interlaced camera or capture card delivers them.
  void record_576i(const std::vector<Screen>& screens,
                   const std::string& name) {
    record(screens, "plain.mkv");
    std::string error;
    ASSERT_TRUE(run_ffmpeg(
        dir_.path(),
        {"-i", "plain.mkv", "-vf",
         "scale=720:576:flags=neighbor,interlace=scan=tff:lowpass=off", "-c:v",
         "ffv1", "-field_order", "tt", name},
        error))
        << error;
    std::filesystem::remove(dir_.file("plain.mkv"));
  }

  // The names of the files in |sub| of the scratch directory, sorted.
  std::vector<std::string> files_in(const std::string& sub) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_.file(sub), error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
};

// Every frame named by its time with its verdict, the one that does not
// decode judged by its two fields, the summary naming the missing number.
TEST_F(CheckVideoTest, ReportsEachFrameByTimeAndEndsWithTheSummary) {
  record({numbered_screen(1), numbered_screen(2), broken_screen(),
          numbered_screen(4)},
         "rec.mkv");
  const ChildResult result = run({"rec.mkv"});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.000: decodes as frame 1\n"))
      << result.out;
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.040: decodes as frame 2\n"));
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.080/top: "));
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.080/bottom: "));
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.120: decodes as frame 4\n"));
  EXPECT_TRUE(result.out.ends_with(
      "\n3 of 4 frames decode; frames 1-4 seen, 3 missing\n"))
      << result.out;
  EXPECT_EQ(files_in("."), std::vector<std::string>{"rec.mkv"});
}

// --from and --to both include the frames at exactly their times; every
// frame in range decodes, so the status is 0.
TEST_F(CheckVideoTest, FromAndToIncludeTheFramesAtTheirTimes) {
  record({numbered_screen(1), numbered_screen(2), broken_screen(),
          numbered_screen(4), numbered_screen(5), broken_screen()},
         "rec.mkv");
  const ChildResult result =
      run({"--from", "0.12", "--to", "00:00.160", "rec.mkv"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(has(result.out, "rec.mkv@00:00:00.080")) << result.out;
  EXPECT_FALSE(has(result.out, "rec.mkv@00:00:00.200")) << result.out;
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.120: decodes as frame 4\n"));
  EXPECT_TRUE(has(result.out, "rec.mkv@00:00:00.160: decodes as frame 5\n"));
  EXPECT_TRUE(result.out.ends_with(
      "2 of 2 frames decode; frames 1-5 seen, 1-3 missing\n"))
      << result.out;
}

struct UsageCase {
  std::vector<std::string> arguments;
  const char* named;
};

// A TIME that is no time, or a span that ends before it starts, is a usage
// error: status 2, the usage and the reason on standard error.
TEST_F(CheckVideoTest, TimesThatAreNoTimesAreUsageErrors) {
  const UsageCase cases[] = {
      {{"--from", "1:75", "rec.mkv"}, "1:75"},
      {{"--to", "soon", "rec.mkv"}, "soon"},
      {{"--from", "-3", "rec.mkv"}, "-3"},
      {{"--from", "5", "--to", "4.999", "rec.mkv"}, "4.999"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.named);
    const ChildResult result = run(c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(has(result.err, "Usage: scantape-check")) << result.err;
    EXPECT_TRUE(has(result.err, c.named)) << result.err;
  }
}

// Overlays and rectified pictures of video frames are named by recording
// and time with no colon; a frame judged by its fields gets an overlay per
// field, but a rectified picture only where it decodes, as a capture does.
TEST_F(CheckVideoTest, OverlayAndRectifiedPicturesAreNamedByTime) {
  record({numbered_screen(1), broken_screen()}, "take.mkv");
  const ChildResult result =
      run({"--overlay", "ov", "--rectify", "rect", "take.mkv"});
  // The broken screen decodes as no frame, and frame 1, the only one, is
  // seen.
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(files_in("ov"),
            (std::vector<std::string>{"take@00-00-00.000.png",
                                      "take@00-00-00.040-bottom.png",
                                      "take@00-00-00.040-top.png"}));
  // The fields show no grid inside the picture: only the frame that
  // decodes is rectified.
  EXPECT_EQ(files_in("rect"),
            (std::vector<std::string>{"take@00-00-00.000.bmp"}))
      << result.out;
  for (const char* field : {"/top", "/bottom"})
    EXPECT_TRUE(has(result.out, std::string("take.mkv@00:00:00.040") + field +
                                    ": does not decode\n"))
        << result.out;
  EXPECT_EQ(count_of(result.out,
                     "  rectified: none, no grid was found that decodes\n"),
            2)
      << result.out;
  EXPECT_EQ(result.err, "");
}

// A 576i recording weaves two screens into each frame: no frame decodes
// whole, each field decodes on its own, and every number is seen.
TEST_F(CheckVideoTest, EachFieldOfAWoven576iFrameIsJudgedOnItsOwn) {
  record_576i({numbered_screen(1), numbered_screen(2), numbered_screen(3),
               numbered_screen(4)},
              "pal.mkv");
  const ChildResult result = run({"--overlay", "ov", "pal.mkv"});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "pal.mkv@00:00:00.000/top: decodes as frame 1\n"))
      << result.out;
  EXPECT_TRUE(
      has(result.out, "pal.mkv@00:00:00.000/bottom: decodes as frame 2\n"));
  EXPECT_TRUE(has(result.out, "/top: decodes as frame 3\n"));
  EXPECT_TRUE(has(result.out, "/bottom: decodes as frame 4\n"));
  EXPECT_TRUE(result.out.ends_with(
      "\n2 of 2 frames decode; frames 1-4 seen, none missing\n"))
      << result.out;
  EXPECT_EQ(files_in("ov").size(), 4u);
  EXPECT_EQ(files_in("."), (std::vector<std::string>{"ov", "pal.mkv"}));
}

// A capture and a recording in one run: the capture is reported first with
// its own summary, the recording after it with the frames' summary.
TEST_F(CheckVideoTest, CapturesComeFirstThenRecordingsEachWithItsSummary) {
  record({numbered_screen(1)}, "one.mkv");
  ASSERT_TRUE(
      write_file(dir_.file("c.bmp"), capture_bytes(numbered_screen(9))));
  const ChildResult result = run({"one.mkv", "c.bmp"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::size_t capture = result.out.find("c.bmp: decodes as frame 9\n");
  const std::size_t captures = result.out.find("\n1 of 1 capture decodes\n");
  const std::size_t frame =
      result.out.find("one.mkv@00:00:00.000: decodes as frame 1\n");
  ASSERT_NE(capture, std::string::npos) << result.out;
  ASSERT_NE(captures, std::string::npos) << result.out;
  ASSERT_NE(frame, std::string::npos) << result.out;
  EXPECT_LT(capture, captures);
  EXPECT_LT(captures, frame);
  EXPECT_TRUE(result.out.ends_with(
      "1 of 1 frame decodes; frame 1 seen, none missing\n"))
      << result.out;
}

// A file that is no video is an error line with the libraries' reason, and
// the recordings after it are still checked.
TEST_F(CheckVideoTest, WhatIsNoVideoIsAnErrorLineAndTheStatusIsOne) {
  std::vector<std::uint8_t> junk(4000);
  for (std::size_t i = 0; i < junk.size(); ++i)
    junk[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  ASSERT_TRUE(write_file(dir_.file("junk.mkv"), junk));
  record({numbered_screen(1)}, "one.mkv");
  const ChildResult result = run({"junk.mkv", "one.mkv"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(has(result.err,
                  "junk.mkv: Invalid data found when processing "
                  "input\n"))
      << result.err;
  EXPECT_TRUE(has(result.out, "one.mkv@00:00:00.000: decodes as frame 1\n"))
      << result.out;
  EXPECT_TRUE(result.out.ends_with(
      "1 of 1 frame decodes; frame 1 seen, none missing\n"))
      << result.out;
}

// Each kind of recording a grabber writes is read frame by frame: the
// rectified capture of the first frame that decodes as each number, taken
// as the series, is what scantape turns into the exact tape.
TEST_F(CheckVideoTest, EachKindOfRecordingIsRectifiedIntoTheExactTape) {
  struct Kind {
    const char* name;
    VideoEncoding encoding;
  };
  const Kind kinds[] = {{"x264.mp4", VideoEncoding::kX264Mp4},
                        {"mjpeg.avi", VideoEncoding::kMjpegAvi},
                        {"ffv1.mkv", VideoEncoding::kFfv1Mkv},
                        {"x264.ts", VideoEncoding::kX264Ts}};
  std::vector<std::uint8_t> data(3 * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + i / 120 * 41 + 9);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (!encoding_available(kind.encoding)) {
      ADD_FAILURE() << "ffmpeg lacks the encoder of " << kind.name;
      continue;
    }
    VideoRecordingPlan plan;
    plan.encoding = kind.encoding;
    plan.hold = 3;
    const VideoRecording recording =
        make_video_recording(data, plan, dir_.file(kind.name));
    ASSERT_TRUE(recording.ok) << recording.error;
    const ChildResult checked = run({"--rectify", "rect", kind.name});
    EXPECT_EQ(checked.err, "");
    EXPECT_TRUE(has(checked.out, "frames 1-3 seen, none missing\n"))
        << checked.out;
    // "NAME@HH:MM:SS.mmm: decodes as frame N": the first time of each N
    // names its rectified capture, STEM@HH-MM-SS.mmm.bmp.
    const std::string stem =
        std::filesystem::path(kind.name).stem().string() + "@";
    const std::string verdict = ": decodes as frame ";
    std::istringstream lines(checked.out);
    std::string line;
    std::vector<bool> taken(4, false);
    while (std::getline(lines, line)) {
      const std::size_t at = line.find(verdict);
      if (line.rfind(std::string(kind.name) + "@", 0) != 0 ||
          at == std::string::npos)
        continue;
      const unsigned number =
          static_cast<unsigned>(std::stoul(line.substr(at + verdict.size())));
      if (number < 1 || number > 3 || taken[number]) continue;
      std::string time = line.substr(std::string(kind.name).size() + 1,
                                     at - std::string(kind.name).size() - 1);
      std::replace(time.begin(), time.end(), ':', '-');
      std::filesystem::copy_file(dir_.file("rect/" + stem + time + ".bmp"),
                                 dir_.file(numbered_name("cap", number, 3)));
      taken[number] = true;
    }
    ASSERT_TRUE(taken[1] && taken[2] && taken[3]) << checked.out;

    ChildRun child;
    child.program = SCANTAPE_PROGRAM;
    child.working_dir = dir_.path();
    child.input = "cap 3 3 prog 8192 8192\n";
    child.timeout_seconds = 120;
    ChildResult t;
    ASSERT_TRUE(run_child(child, t));
    EXPECT_EQ(t.exit_status, 0) << t.err;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_file(dir_.file("prog.k7"), bytes));
    const ParsedK7 k7 = parse_k7(bytes);
    EXPECT_TRUE(k7.well_formed);
    EXPECT_EQ(k7.image, expected_load_image(recording.payload, 8192, 8192));
    std::filesystem::remove_all(dir_.file("rect"));
    for (unsigned n = 1; n <= 3; ++n)
      std::filesystem::remove(dir_.file(numbered_name("cap", n, 3)));
    std::filesystem::remove(dir_.file("prog.k7"));
  }
}

}  // namespace

namespace {

// --grid means no search for a recording, as for a picture: every frame and
// field is judged at the grid given, named "as given", and one cell off
// nothing decodes; --rectify then writes nothing.
TEST_F(CheckVideoTest, AGridGivenIsTheOnlyGridEachFrameIsJudgedAt) {
  record({numbered_screen(1), numbered_screen(2)}, "rec.mkv");
  const std::string at_rest =
      "  grid: 40 x 25 cells at x 88.8, y 66.4, 503.5 x 338.2 pixels, as "
      "given\n";
  const ChildResult right =
      run({"--rectify", "right", "--grid", "88.8,66.4,503.5,338.2", "rec.mkv"});
  EXPECT_EQ(right.exit_status, 0) << right.out << right.err;
  EXPECT_EQ(count_of(right.out, at_rest), 2u) << right.out;
  EXPECT_TRUE(has(right.out, "rec.mkv@00:00:00.040: decodes as frame 2\n"))
      << right.out;
  EXPECT_EQ(files_in("right"),
            (std::vector<std::string>{"rec@00-00-00.000.bmp",
                                      "rec@00-00-00.040.bmp"}));

  const ChildResult off = run({"--rectify", "off", "--grid",
                               "x 101.4, y 66.4, 503.5 x 338.2", "rec.mkv"});
  EXPECT_EQ(off.exit_status, 1) << off.out << off.err;
  // Each frame judged by its two fields: four pictures, none searched.
  EXPECT_EQ(count_of(off.out, "@"), 4u) << off.out;
  EXPECT_EQ(count_of(off.out,
                     "  grid: 40 x 25 cells at x 101.4, y 66.4, 503.5 x 338.2 "
                     "pixels, as given\n  at that grid: does not decode\n"),
            4u)
      << off.out;
  EXPECT_FALSE(has(off.out, "no grid found")) << off.out;
  EXPECT_EQ(count_of(off.out,
                     "  rectified: none, it does not decode at the grid "
                     "given\n"),
            4u)
      << off.out;
  EXPECT_TRUE(off.out.ends_with("\n0 of 2 frames decode\n")) << off.out;
  EXPECT_EQ(files_in("off"), std::vector<std::string>{});
  EXPECT_EQ(off.err, "");
}

// Under a shell's file-size limit (ulimit -f, SIGXFSZ at its default
// disposition) no overlay nor rectified picture can be written: each is
// named with the reason, no temporary is left, the report runs to its end
// with the count of failed writes after each summary, and the status is 1.
TEST_F(CheckVideoTest, UnderAFileSizeLimitEachFailedWriteIsNamedAndCounted) {
  if (kWindowsConsole) GTEST_SKIP() << "ulimit needs a POSIX shell";
  record({numbered_screen(1)}, "one.mkv");
  ASSERT_TRUE(
      write_file(dir_.file("c.bmp"), capture_bytes(numbered_screen(9))));
  for (const int blocks : {0, 1, 8}) {
    SCOPED_TRACE("ulimit -f " + std::to_string(blocks));
    std::filesystem::remove_all(dir_.file("ov"));
    std::filesystem::remove_all(dir_.file("rect"));
    ChildRun child;
    child.program = "/bin/bash";
    child.arguments = {
        "-c",
        "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
        SCANTAPE_CHECK_PROGRAM,
        "--overlay",
        "ov",
        "--rectify",
        "rect",
        "c.bmp",
        "one.mkv"};
    child.working_dir = dir_.path();
    child.default_signals = true;
    child.timeout_seconds = 120;
    ChildResult r;
    ASSERT_TRUE(run_child(child, r));
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    const std::string failed = " not written: File too large\n";
    for (const char* line :
         {"c.bmp: decodes as frame 9\n", "  rectified: rect/c.bmp",
          "  overlay: ov/c.png", "one.mkv@00:00:00.000: decodes as frame 1\n",
          "  rectified: rect/one@00-00-00.000.bmp",
          "  overlay: ov/one@00-00-00.000.png"})
      EXPECT_TRUE(has(r.out, line + (line[0] == ' ' ? failed : "")))
          << line << "\n"
          << r.out;
    const std::string counts =
        "1 overlay could not be written\n"
        "1 rectified capture could not be written\n";
    EXPECT_TRUE(has(r.out, "\n1 of 1 capture decodes\n" + counts)) << r.out;
    EXPECT_TRUE(r.out.ends_with(
        "\n1 of 1 frame decodes; frame 1 seen, none missing\n" + counts))
        << r.out;
    EXPECT_EQ(r.err,
              "scantape-check: cannot write rect/c.bmp: File too large\n"
              "scantape-check: cannot write ov/c.png: File too large\n"
              "scantape-check: cannot write rect/one@00-00-00.000.bmp: File "
              "too large\n"
              "scantape-check: cannot write ov/one@00-00-00.000.png: File too "
              "large\n");
    // Nothing is left in the folders, not even a temporary.
    EXPECT_EQ(files_in("ov"), std::vector<std::string>{});
    EXPECT_EQ(files_in("rect"), std::vector<std::string>{});
    EXPECT_EQ(files_in("."),
              (std::vector<std::string>{"c.bmp", "one.mkv", "ov", "rect"}));
  }
}

}  // namespace
