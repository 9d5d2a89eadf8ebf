#include "check/video_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/video_file.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include "tests/support/address_sanitizer.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#endif

namespace {

struct OutputPathCase {
  const char* dir;
  const char* video;
  std::int64_t ms;
  FramePart part;
  const char* extension;
  const char* path;
};

TEST(VideoCheck, NamesOutputFilesByRecordingTimeAndFieldWithoutColons) {
  const OutputPathCase cases[] = {
      {"out", "rec.mkv", 41200, FramePart::kWhole, ".png",
       "out/rec@00-00-41.200.png"},
      {"out", "/videos/day 1/rec.mkv", 3723004, FramePart::kTopField, ".bmp",
       "out/rec@01-02-03.004-top.bmp"},
      {"o/p", "takes/rec.old.mp4", 0, FramePart::kBottomField, ".png",
       "o/p/rec.old@00-00-00.000-bottom.png"},
      {"", "rec", 999, FramePart::kWhole, ".png", "rec@00-00-00.999.png"},
  };
  for (const OutputPathCase& c : cases) {
    SCOPED_TRACE(c.video);
    const std::string path =
        video_output_path(c.dir, c.video, c.ms, c.part, c.extension);
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(c.path));
    EXPECT_EQ(std::filesystem::path(path).filename().string().find(':'),
              std::string::npos);
  }
}

struct SummaryCase {
  std::int64_t frames;
  std::int64_t decoding;
  std::vector<int> seen;
  const char* line;
};

TEST(VideoCheck, SummaryCountsFramesAndListsMissingNumbersAsRanges) {
  std::vector<int> all42, gaps;
  for (int n = 1; n <= 42; ++n) {
    all42.push_back(n);
    if (n != 17 && (n < 20 || n > 22)) gaps.push_back(n);
  }
  std::vector<int> no17 = all42;
  no17.erase(no17.begin() + 16);
  const SummaryCase cases[] = {
      {42, 42, all42, "42 of 42 frames decode; frames 1-42 seen, none missing"},
      {42, 41, no17, "41 of 42 frames decode; frames 1-42 seen, 17 missing"},
      {50, 38, gaps,
       "38 of 50 frames decode; frames 1-42 seen, 17, 20-22 "
       "missing"},
      {7, 0, {}, "0 of 7 frames decode"},
      {0, 0, {}, "0 of 0 frames decode"},
      {1, 1, {1}, "1 of 1 frame decodes; frame 1 seen, none missing"},
      {3, 3, {4, 5, 6}, "3 of 3 frames decode; frames 1-6 seen, 1-3 missing"},
      {2,
       2,
       {1, 255},
       "2 of 2 frames decode; frames 1-255 seen, 2-254 "
       "missing"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.line);
    VideoTally tally;
    tally.frames = c.frames;
    tally.decoding = c.decoding;
    for (int n : c.seen) tally.seen[static_cast<std::size_t>(n)] = true;
    EXPECT_EQ(video_summary(tally), std::string(c.line) + "\n");
  }
}

// What one run of check_videos said.
struct Checked {
  int status = -1;
  std::string out;
  std::string err;
  // Name and frame number of each picture given to the callback, in order,
  // and whether its grid was searched for.
  std::vector<std::string> names;
  std::vector<int> frames;
  std::vector<bool> searched;
};

// Runs check_videos; with |default_lines| the verdict lines are the
// default's, otherwise the callback records each picture.
Checked run_check(const std::vector<std::string>& paths,
                  const VideoTimeRange& range, bool default_lines = true) {
  Checked checked;
  VideoCheckOutput output;
  output.out = [&](const std::string& text) { checked.out += text; };
  output.err = [&](const std::string& text) { checked.err += text; };
  if (!default_lines)
    output.picture = [&](const VideoPictureCheck& check) {
      checked.names.push_back(check.name);
      checked.frames.push_back(check.frame);
      checked.searched.push_back(check.searched);
      EXPECT_NE(check.picture, nullptr);
      EXPECT_EQ(check.frame != 0,
                check.judged && check.judgement.stored_frame() == check.frame)
          << check.name;
      checked.out += video_verdict_line(check);
    };
  checked.status = check_videos(paths, range, output);
  return checked;
}

VideoTimeRange whole_range() {
  return parse_video_range(std::nullopt, std::nullopt);
}

#ifndef _WIN32

// Runs ffmpeg with |arguments| in |dir|; its error output when it fails.
::testing::AssertionResult ffmpeg(const ScratchDir& dir,
                                  const std::vector<std::string>& arguments) {
  std::string error;
  if (!run_ffmpeg(dir.path(), arguments, error))
    return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

// The screen of frame |number|: a payload that differs from frame to frame.
Screen numbered_screen(int number) {
  std::uint8_t payload[kFramePayload];
  for (std::size_t i = 0; i < kFramePayload; ++i)
    payload[i] = static_cast<std::uint8_t>(
        i * 29 + static_cast<std::size_t>(number * 83 + 11));
  return frame_screen(payload, static_cast<std::uint8_t>(number));
}

// A screen that never decodes: its control block holds a wrong sum.
Screen broken_screen() {
  std::uint8_t payload[kFramePayload] = {};
  payload[0] = 0x5A;
  return frame_screen(payload, {0x12, 0x34, 9, 0});
}

// Paints |screens| in order as canonical captures s001.bmp... in |dir|.
void paint_series(const ScratchDir& dir, const std::vector<Screen>& screens) {
  for (std::size_t i = 0; i < screens.size(); ++i)
    ASSERT_TRUE(write_file(
        dir.file(numbered_name("s", static_cast<unsigned>(i + 1), 3)),
        capture_bytes(screens[i])));
}

// Writes a simulated frame as a binary PPM that ffmpeg reads.
void write_ppm(const std::string& path, const SimulatedFrame& frame) {
  std::vector<std::uint8_t> bytes;
  const std::string head = "P6\n" + std::to_string(frame.width) + " " +
                           std::to_string(frame.height) + "\n255\n";
  bytes.assign(head.begin(), head.end());
  for (std::size_t i = 0; i + 2 < frame.pixels.size(); i += 3) {
    bytes.push_back(frame.pixels[i + 2]);
    bytes.push_back(frame.pixels[i + 1]);
    bytes.push_back(frame.pixels[i]);
  }
  ASSERT_TRUE(write_file(path, bytes));
}

// The 720 x 576 chain: an SD grabber showing the screen across 640 x 480 of
// its picture, bilinear and a little soft.
SimulatedFrame sd_frame(const Screen& screen) {
  SimulatedFrame frame = render_screen(screen, 720, 576, {40, 48, 640, 480},
                                       Resampling::kBilinear);
  blur_frame(frame, 0.6);
  return frame;
}

// The name of picture |number| of a series of PPMs: p001.ppm...
std::string ppm_name(int number) {
  std::string digits = std::to_string(number);
  return "p" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') +
         digits + ".ppm";
}

// Paints |screens| in order as 720 x 576 grabber frames p001.ppm... .
void paint_sd_series(const ScratchDir& dir,
                     const std::vector<Screen>& screens) {
  for (std::size_t i = 0; i < screens.size(); ++i)
    write_ppm(dir.file(ppm_name(static_cast<int>(i) + 1)),
              sd_frame(screens[i]));
}

// The verdict lines of frames 1 to |count| of a 25 frames a second recording
// |name| that all decode, in order.
std::string decoding_lines(const std::string& name, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += name + "@00:00:00." + (i * 40 < 100 ? "0" : "") +
             (i * 40 < 10 ? "0" : "") + std::to_string(i * 40) +
             ": decodes as frame " + std::to_string(i + 1) + "\n";
  return lines;
}

// Painted canonical captures through FFV1 and through x264 at CRF 23:
// every frame decodes as its own number, named by its time; once the
// geometry is settled on the first frames, later ones are judged at it
// without a search.
TEST(VideoCheck, CanonicalCapturesRecordedDecodeFrameByFrame) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::vector<Screen> screens;
  for (int n = 1; n <= 8; ++n) screens.push_back(numbered_screen(n));
  paint_series(dir, screens);
  const std::vector<std::vector<std::string>> codecs = {
      {"-c:v", "ffv1", "rec.mkv"},
      {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "rec.mp4"}};
  for (const std::vector<std::string>& codec : codecs) {
    SCOPED_TRACE(codec.back());
    std::vector<std::string> arguments = {"-framerate", "25", "-i",
                                          "s%03d.bmp"};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    ASSERT_TRUE(ffmpeg(dir, arguments));
    const std::string rec = dir.file(codec.back());
    const Checked checked = run_check({rec}, whole_range(), false);
    EXPECT_EQ(checked.out, decoding_lines(rec, 8) +
                               "8 of 8 frames decode; frames 1-8 seen, none "
                               "missing\n");
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);
    ASSERT_EQ(checked.searched.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
      EXPECT_EQ(checked.searched[i], i < 3) << "frame " << i + 1;
  }
}

// A 720 x 576 grabber chain, lossless and through x264 at CRF 23: the grid
// is found in the larger picture and every frame decodes.
TEST(VideoCheck, GrabberRecordingsAt720x576DecodeLosslessAndAsX264) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::vector<Screen> screens;
  for (int n = 1; n <= 6; ++n) screens.push_back(numbered_screen(n));
  paint_sd_series(dir, screens);
  const std::vector<std::vector<std::string>> codecs = {
      {"-c:v", "ffv1", "sd.mkv"},
      {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "sd.mp4"}};
  for (const std::vector<std::string>& codec : codecs) {
    SCOPED_TRACE(codec.back());
    std::vector<std::string> arguments = {"-framerate", "25", "-i",
                                          "p%03d.ppm"};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    ASSERT_TRUE(ffmpeg(dir, arguments));
    const std::string rec = dir.file(codec.back());
    const Checked checked = run_check({rec}, whole_range());
    EXPECT_EQ(checked.out, decoding_lines(rec, 6) +
                               "6 of 6 frames decode; frames 1-6 seen, none "
                               "missing\n");
    EXPECT_EQ(checked.status, 0);
  }
}

// A 576i recording whose screen changes between the two fields of its
// second frame: that frame does not decode whole, its top field shows
// frame 2 and its bottom field frame 3, and it counts once.
TEST(VideoCheck, InterlacedFrameWithAScreenChangeBetweenFieldsCountsBoth) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  // Fields at 50 a second, paired by the interlace filter into frames.
  paint_sd_series(dir,
                  {numbered_screen(1), numbered_screen(1), numbered_screen(2),
                   numbered_screen(3), numbered_screen(3), numbered_screen(3)});
  ASSERT_TRUE(ffmpeg(dir, {"-framerate", "50", "-i", "p%03d.ppm", "-vf",
                           "format=yuv420p,interlace=scan=tff:lowpass=off",
                           "-c:v", "libx264", "-crf", "12", "-flags",
                           "+ildct+ilme", "-pix_fmt", "yuv420p", "i576.mkv"}));
  const std::string rec = dir.file("i576.mkv");
  const Checked checked = run_check({rec}, whole_range(), false);
  EXPECT_EQ(checked.out, rec + "@00:00:00.000: decodes as frame 1\n" + rec +
                             "@00:00:00.040/top: decodes as frame 2\n" + rec +
                             "@00:00:00.040/bottom: decodes as frame 3\n" +
                             rec + "@00:00:00.080: decodes as frame 3\n" +
                             "3 of 3 frames decode; frames 1-3 seen, none "
                             "missing\n");
  EXPECT_EQ(checked.status, 0);
}

// A frame that does not decode is judged by its fields, both of which fail
// too; the number it should have held is missing from the summary.
TEST(VideoCheck, SummaryNamesTheMissingFramesAndTheStatusIsOne) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  paint_series(dir, {numbered_screen(1), numbered_screen(2), broken_screen(),
                     numbered_screen(4), numbered_screen(6)});
  ASSERT_TRUE(ffmpeg(dir, {"-framerate", "25", "-i", "s%03d.bmp", "-c:v",
                           "ffv1", "gaps.mkv"}));
  const std::string rec = dir.file("gaps.mkv");
  const Checked checked = run_check({rec}, whole_range());
  EXPECT_EQ(checked.out, rec + "@00:00:00.000: decodes as frame 1\n" + rec +
                             "@00:00:00.040: decodes as frame 2\n" + rec +
                             "@00:00:00.080/top: does not decode\n" + rec +
                             "@00:00:00.080/bottom: does not decode\n" + rec +
                             "@00:00:00.120: decodes as frame 4\n" + rec +
                             "@00:00:00.160: decodes as frame 6\n" +
                             "4 of 5 frames decode; frames 1-6 seen, 3, 5 "
                             "missing\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 1);
}

// --from and --to take in the frames at exactly their times, and no other;
// two recordings are checked in order into one summary.
TEST(VideoCheck, TimeRangeIncludesFramesAtExactlyItsEnds) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::vector<Screen> screens;
  for (int n = 1; n <= 10; ++n) screens.push_back(numbered_screen(n));
  paint_series(dir, screens);
  ASSERT_TRUE(ffmpeg(
      dir, {"-framerate", "25", "-i", "s%03d.bmp", "-c:v", "ffv1", "ten.mkv"}));
  const std::string rec = dir.file("ten.mkv");
  const Checked checked =
      run_check({rec, rec}, parse_video_range("0.12", "00:00.200"));
  const std::string three = rec + "@00:00:00.120: decodes as frame 4\n" + rec +
                            "@00:00:00.160: decodes as frame 5\n" + rec +
                            "@00:00:00.200: decodes as frame 6\n";
  EXPECT_EQ(checked.out, three + three +
                             "6 of 6 frames decode; frames 1-6 seen, 1-3 "
                             "missing\n");
  EXPECT_EQ(checked.status, 0);

  // Between two frames' times: none in range, which is no success.
  const Checked none = run_check({rec}, parse_video_range("0.121", "0.159"));
  EXPECT_EQ(none.out, "0 of 0 frames decode\n");
  EXPECT_EQ(none.status, 1);
}

// A recording cut in the middle: the frames before the cut are reported,
// the faults are counted in one line, and the status says it is not whole.
TEST(VideoCheck, CutRecordingReportsItsFramesAndCountsTheErrors) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::vector<Screen> screens;
  for (int n = 1; n <= 20; ++n) screens.push_back(numbered_screen(n));
  paint_series(dir, screens);
  ASSERT_TRUE(ffmpeg(
      dir, {"-framerate", "25", "-i", "s%03d.bmp", "-c:v", "ffv1", "cut.mkv"}));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(read_file(dir.file("cut.mkv"), bytes));
  bytes.resize(bytes.size() / 2 + 1234);
  ASSERT_TRUE(write_file(dir.file("cut.mkv"), bytes));
  const std::string rec = dir.file("cut.mkv");
  const Checked checked = run_check({rec}, whole_range(), false);
  ASSERT_GE(checked.frames.size(), 3u);
  ASSERT_LT(checked.frames.size(), 20u);
  std::string lines;
  const int count = static_cast<int>(checked.frames.size());
  for (int i = 0; i < count; ++i) EXPECT_EQ(checked.frames[i], i + 1);
  lines = decoding_lines(rec, count);
  ASSERT_EQ(checked.out.rfind(lines, 0), 0u) << checked.out;
  const std::string rest = checked.out.substr(lines.size());
  const std::regex expected(
      std::regex_replace(rec, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)") +
      R"(: [1-9][0-9]* decode errors? \(last: [^\n]+\)\n)" +
      std::to_string(count) + " of " + std::to_string(count) +
      " frames decode; frames 1-" + std::to_string(count) +
      " seen, none missing\n");
  EXPECT_TRUE(std::regex_match(rest, expected)) << rest;
  EXPECT_EQ(checked.status, 1);
}

// Files that are no video are an error line each with the reason, the
// other operands are still checked, and the status is 1.
TEST(VideoCheck, JunkAndSoundOnlyFilesAreErrorLinesWithTheReason) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::vector<std::uint8_t> junk(5000);
  for (std::size_t i = 0; i < junk.size(); ++i)
    junk[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  ASSERT_TRUE(write_file(dir.file("junk.mkv"), junk));
  ASSERT_TRUE(ffmpeg(dir, {"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a",
                           "pcm_s16le", "audio.mka"}));
  ASSERT_TRUE(
      ffmpeg(dir, {"-f", "lavfi", "-i", "color=size=3840x2176:duration=0.04",
                   "-c:v", "ffv1", "tall.mkv"}));
  paint_series(dir, {numbered_screen(1)});
  ASSERT_TRUE(ffmpeg(dir, {"-i", "s001.bmp", "-c:v", "ffv1", "one.mkv"}));
  const std::string one = dir.file("one.mkv");
  const Checked checked = run_check(
      {dir.file("junk.mkv"), dir.file("audio.mka"), dir.file("tall.mkv"), one},
      whole_range());
  EXPECT_EQ(checked.err, "scantape-check: " + dir.file("junk.mkv") +
                             ": Invalid data found when processing input\n"
                             "scantape-check: " +
                             dir.file("audio.mka") +
                             ": no video stream\n"
                             "scantape-check: " +
                             dir.file("tall.mkv") +
                             ": 3840 x 2176 pixels, larger than 3840 x 2160\n");
  EXPECT_EQ(checked.out,
            one +
                "@00:00:00.000: decodes as frame 1\n"
                "1 of 1 frame decodes; frame 1 seen, none missing\n");
  EXPECT_EQ(checked.status, 1);
}

// Checks the 720 x 576 recording |name| of a still frame 7 that lasts
// |frames| frames through scantape_video_check; its peak RSS in KiB, or -1.
long checked_peak_kib(const ScratchDir& dir, const std::string& name,
                      int frames) {
  ChildRun run;
  run.program = SCANTAPE_VIDEO_CHECK;
  run.arguments = {dir.file(name)};
  run.timeout_seconds = 120;
  ChildResult result;
  if (!run_child(run, result)) return -1;
  // Frames 1-6 are missing from a recording of frame 7 alone.
  EXPECT_EQ(result.exit_status, 1) << result.err;
  const std::string count = std::to_string(frames);
  EXPECT_NE(result.out.find("\n" + count + " of " + count +
                            " frames decode; frames 1-7 seen, 1-6 missing\n"),
            std::string::npos)
      << result.out.substr(result.out.size() > 200 ? result.out.size() - 200
                                                   : 0);
  return result.max_rss_kib;
}

// Records a 720 x 576 still of frame 7 lasting |seconds| as |name|.
::testing::AssertionResult record_still(const ScratchDir& dir,
                                        const std::string& name,
                                        const std::string& seconds) {
  if (!file_exists(dir.file("still.ppm")))
    write_ppm(dir.file("still.ppm"), sd_frame(numbered_screen(7)));
  return ffmpeg(dir, {"-loop", "1", "-framerate", "25", "-i", "still.ppm", "-t",
                      seconds, "-c:v", "libx264", "-preset", "ultrafast",
                      "-pix_fmt", "yuv420p", name});
}

// Frames stream through: checking a 720 x 576 recording of a minute takes
// no more memory than checking one of two seconds.
TEST(VideoCheck, MemoryDoesNotGrowWithTheLengthOfTheRecording) {
  SKIP_UNDER_ADDRESS_SANITIZER(
      "whose quarantine of freed memory grows with the work done");
  REQUIRE_FFMPEG();
  ScratchDir dir;
  ASSERT_TRUE(record_still(dir, "sd2.mp4", "2"));
  ASSERT_TRUE(record_still(dir, "sd60.mp4", "60"));
  const long short_kib = checked_peak_kib(dir, "sd2.mp4", 50);
  const long long_kib = checked_peak_kib(dir, "sd60.mp4", 1500);
  ASSERT_GT(short_kib, 0);
  RecordProperty("peak_rss_kib_50_frames", std::to_string(short_kib));
  RecordProperty("peak_rss_kib_1500_frames", std::to_string(long_kib));
  EXPECT_LT(long_kib, short_kib + 8 * 1024)
      << short_kib << " KiB for 50 frames, " << long_kib << " KiB for 1500";
}

// A 720 x 576 H.264 recording is checked within 64 MiB on any machine: the
// decoder's own frame threads, one picture set each, must not grow with
// the number of cores.
TEST(VideoCheck, A720x576RecordingIsCheckedWithin64MiB) {
  SKIP_UNDER_ADDRESS_SANITIZER(
      "whose shadow memory and quarantine are no measure of the program's");
  REQUIRE_FFMPEG();
  ScratchDir dir;
  ASSERT_TRUE(record_still(dir, "sd.mp4", "4"));
  const long peak_kib = checked_peak_kib(dir, "sd.mp4", 100);
  ASSERT_GT(peak_kib, 0);
  RecordProperty("peak_rss_kib", std::to_string(peak_kib));
  EXPECT_LT(peak_kib, 64 * 1024)
      << peak_kib << " KiB on " << std::thread::hardware_concurrency()
      << " cores";
}

#else

// Under Windows the recordings go through the video module beside the test
// program and FFmpeg's DLLs beside it: a recording that is not there is an
// error line with FFmpeg's reason, and the status is 1.
TEST(VideoCheck, AMissingRecordingIsAnErrorLineWithFfmpegsReason) {
  const Checked checked = run_check({"rec.mkv"}, whole_range());
  EXPECT_EQ(checked.err,
            "scantape-check: rec.mkv: No such file or directory\n");
  EXPECT_EQ(checked.out, "0 of 0 frames decode\n");
  EXPECT_EQ(checked.status, 1);
}

#endif  // _WIN32

}  // namespace
