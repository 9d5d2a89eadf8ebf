#include "tests/support/video_recording.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/video_file.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"

namespace {

// Data whose frames all differ, so that a frame shown in the wrong place
// shows.
std::vector<std::uint8_t> transfer_data(unsigned frames) {
  std::vector<std::uint8_t> data(frames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 73 + i / 120 * 29 + 11);
  return data;
}

// Frame |number|'s screen as the sender paints it, built here from the data
// and not taken from the recording's own list.
Screen sender_screen(const std::vector<std::uint8_t>& data, unsigned number,
                     Rgb border) {
  std::uint8_t payload[kFramePayload] = {};
  for (std::size_t i = 0; i < kFramePayload; ++i) {
    const std::size_t at = (number - 1) * kFramePayload + i;
    if (at < data.size()) payload[i] = data[at];
  }
  Screen screen = frame_screen(payload, static_cast<std::uint8_t>(number));
  screen.border = border;
  return screen;
}

int difference(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// The cells of |screen| whose centre in |picture| (the screen placed as
// |plan| says) is more than |tolerance| off their colour; with |rows|, only
// the rows of cells [first_row, last_row].
int cells_off(const Frame& picture, const VideoRecordingPlan& plan,
              const Screen& screen, int tolerance, int first_row = 0,
              int last_row = kScreenRows - 1) {
  int off = 0;
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto x = static_cast<std::size_t>(
          plan.placement.left +
          (column * 8 + 4) * plan.placement.width / kSenderWidth);
      const auto y = static_cast<std::size_t>(
          plan.placement.top +
          (row * 8 + 4) * plan.placement.height / kSenderHeight);
      const std::uint8_t* pixel =
          picture.bgr.data() +
          (y * static_cast<std::size_t>(picture.width) + x) * 3;
      const Rgb colour =
          screen.cells[static_cast<std::size_t>(row * kScreenColumns + column)];
      if (difference(pixel[0], colour.blue) > tolerance ||
          difference(pixel[1], colour.green) > tolerance ||
          difference(pixel[2], colour.red) > tolerance)
        ++off;
    }
  }
  return off;
}

// The stream's colour range as ffprobe reads its tag.
std::string tagged_range(const std::string& path) {
  ChildRun run;
  run.program = std::filesystem::path(ffmpeg_program())
                    .replace_filename("ffprobe")
                    .string();
  run.arguments = {"-v",
                   "error",
                   "-select_streams",
                   "v:0",
                   "-show_entries",
                   "stream=color_range",
                   "-of",
                   "default=noprint_wrappers=1:nokey=1",
                   path};
  ChildResult result;
  if (!run_child(run, result) || result.exit_status != 0) return "no ffprobe";
  while (!result.out.empty() &&
         (result.out.back() == '\n' || result.out.back() == '\r'))
    result.out.pop_back();
  return result.out;
}

struct RecordingCase {
  const char* name;
  VideoRecordingPlan plan;
  // Largest difference of a cell's centre from its colour.
  int tolerance;
  // Every pixel of every frame comes back as rendered.
  bool exact;
};

VideoRecordingPlan plan_of(VideoEncoding encoding, int fps = 25) {
  VideoRecordingPlan plan;
  plan.encoding = encoding;
  plan.fps = fps;
  plan.hold = 5;
  plan.torn = 2;
  plan.threads = 2;
  return plan;
}

std::vector<RecordingCase> recording_cases() {
  std::vector<RecordingCase> cases = {
      {"x264.mp4", plan_of(VideoEncoding::kX264Mp4), 40, false},
      {"x264-50.mkv", plan_of(VideoEncoding::kX264Mkv, 50), 40, false},
      {"ffv1.mkv", plan_of(VideoEncoding::kFfv1Mkv), 0, true},
      {"mjpeg.avi", plan_of(VideoEncoding::kMjpegAvi), 40, false},
      {"x264.ts", plan_of(VideoEncoding::kX264Ts), 40, false},
  };
  // Another chain: a smaller frame, the screen off-centre and not scaled
  // by a whole number, a dark blue border.
  RecordingCase other = {"ffv1-other.mkv", plan_of(VideoEncoding::kFfv1Mkv), 0,
                         true};
  other.plan.width = 400;
  other.plan.height = 300;
  other.plan.placement = {30, 20, 360, 250};
  other.plan.border = {90, 20, 20};
  cases.push_back(other);
  RecordingCase limited = {"limited.mp4", plan_of(VideoEncoding::kX264Mp4), 40,
                           false};
  limited.plan.limited_range = true;
  cases.push_back(limited);
  RecordingCase skipping = {"skip.mkv", plan_of(VideoEncoding::kFfv1Mkv), 0,
                            true};
  skipping.plan.skipped = {3};
  cases.push_back(skipping);
  RecordingCase looping = {"loop.mkv", plan_of(VideoEncoding::kX264Mkv), 40,
                           false};
  looping.plan.repeats = 2;
  cases.push_back(looping);
  return cases;
}

constexpr unsigned kFrames = 5;

// Every kind of progressive recording opens with the video reader and gives
// the frames promised, at the times promised; each screen shows whole at
// its first and last frame, torn screens between them show the new screen's
// rows above the old one's, and the lossless one gives back the rendered
// pixels exactly.
TEST(VideoRecording, EachKindGivesTheFramesAndTimesItPromises) {
  if (ffmpeg_program().empty())
    GTEST_SKIP() << "the ffmpeg program, which makes the recordings, is not "
                    "installed";
  ScratchDir dir;
  const std::vector<std::uint8_t> data = transfer_data(kFrames);
  for (const RecordingCase& c : recording_cases()) {
    SCOPED_TRACE(c.name);
    if (!encoding_available(c.plan.encoding)) {
      ADD_FAILURE() << "ffmpeg lacks the encoder of " << c.name;
      continue;
    }
    const VideoRecording recording =
        make_video_recording(data, c.plan, dir.file(c.name));
    ASSERT_TRUE(recording.ok) << recording.error;
    EXPECT_EQ(recording.path, dir.file(c.name));
    EXPECT_FALSE(file_exists(dir.file(c.name) + ".part"));
    EXPECT_FALSE(file_exists(dir.file(c.name) + ".log"));
    EXPECT_EQ(recording.frame_count, kFrames);
    ASSERT_EQ(recording.payload.size(), kFrames * kFramePayload);
    EXPECT_TRUE(
        std::equal(data.begin(), data.end(), recording.payload.begin()));
    EXPECT_TRUE(std::all_of(
        recording.payload.begin() + static_cast<std::ptrdiff_t>(data.size()),
        recording.payload.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(recording.missing, c.plan.skipped);
    EXPECT_FALSE(recording.cut);

    // The screens shown, in order, and the frames they take.
    std::vector<unsigned> expected_numbers;
    for (unsigned r = 0; r < c.plan.repeats; ++r)
      for (unsigned n = 1; n <= kFrames; ++n)
        if (n != 3 || c.plan.skipped.empty()) expected_numbers.push_back(n);
    ASSERT_EQ(recording.showings.size(), expected_numbers.size());
    const std::int64_t step = c.plan.hold + c.plan.torn;
    for (std::size_t s = 0; s < expected_numbers.size(); ++s) {
      const ScreenShowing& showing = recording.showings[s];
      EXPECT_EQ(showing.number, expected_numbers[s]);
      EXPECT_EQ(showing.first_frame, static_cast<std::int64_t>(s) * step);
      EXPECT_EQ(showing.last_frame, showing.first_frame + c.plan.hold - 1);
      EXPECT_EQ(showing.first_ms, showing.first_frame * 1000 / c.plan.fps);
      EXPECT_EQ(showing.last_ms, showing.last_frame * 1000 / c.plan.fps);
    }
    EXPECT_EQ(recording.video_frames,
              static_cast<std::int64_t>(expected_numbers.size()) * step -
                  c.plan.torn);

    std::string reason;
    VideoHandle video = open_video(recording.path, reason);
    ASSERT_NE(video, nullptr) << reason;
    const std::vector<PictureRun> runs = recording_runs(data, c.plan);
    std::size_t run = 0;
    std::int64_t left_in_run = runs.empty() ? 0 : runs[0].pictures;
    std::size_t showing = 0;
    SimulatedFrame rendered;
    VideoFrame frame;
    std::int64_t count = 0;
    while (next_video_frame(*video, frame)) {
      ASSERT_LT(count, recording.video_frames);
      ASSERT_EQ(frame.picture.width, c.plan.width);
      ASSERT_EQ(frame.picture.height, c.plan.height);
      EXPECT_FALSE(frame.interlaced);
      EXPECT_EQ(frame.time_ms, count * 1000 / c.plan.fps) << "frame " << count;
      if (showing < recording.showings.size()) {
        const ScreenShowing& shown = recording.showings[showing];
        const Screen screen = sender_screen(data, shown.number, c.plan.border);
        if (count == shown.first_frame || count == shown.last_frame) {
          EXPECT_EQ(cells_off(frame.picture, c.plan, screen, c.tolerance), 0)
              << "frame " << count << ", screen " << shown.number;
        }
        // The first torn screen after this one: the next screen's top
        // third over this one's lower rows.
        if (count == shown.last_frame + 1 && c.plan.torn > 0) {
          const Screen next = sender_screen(
              data, recording.showings[showing + 1].number, c.plan.border);
          EXPECT_EQ(cells_off(frame.picture, c.plan, next, c.tolerance, 0, 7),
                    0)
              << "frame " << count;
          EXPECT_EQ(
              cells_off(frame.picture, c.plan, screen, c.tolerance, 8, 24), 0)
              << "frame " << count;
          ++showing;
        }
      }
      // The frame's corner, far outside the screen, shows the border.
      if (c.exact) {
        EXPECT_EQ(frame.picture.bgr[0], c.plan.border.blue);
        EXPECT_EQ(frame.picture.bgr[1], c.plan.border.green);
        EXPECT_EQ(frame.picture.bgr[2], c.plan.border.red);
      }
      if (c.exact) {
        ASSERT_LT(run, runs.size());
        if (rendered.pixels.empty())
          rendered =
              render_screen(runs[run].screen, c.plan.width, c.plan.height,
                            c.plan.placement, c.plan.resampling);
        EXPECT_TRUE(frame.picture.bgr == rendered.pixels) << "frame " << count;
        if (--left_in_run == 0 && ++run < runs.size()) {
          left_in_run = runs[run].pictures;
          rendered.pixels.clear();
        }
      }
      ++count;
    }
    EXPECT_EQ(count, recording.video_frames);
    EXPECT_EQ(video_decode_errors(*video), 0) << video_last_error(*video);
    if (c.plan.limited_range) {
      EXPECT_EQ(tagged_range(recording.path), "tv");
    }
  }
}

// 576i: pictures at 50 a second woven in pairs into 25 frames a second. A
// screen that starts on an odd picture shares its first frame with the torn
// screen before it, each whole in its own field.
TEST(VideoRecording, InterlacedRecordingWeavesScreenChangesBetweenFields) {
  if (!encoding_available(VideoEncoding::kX264Mkv))
    GTEST_SKIP() << "the ffmpeg program with x264, which makes the "
                    "recordings, is not installed";
  ScratchDir dir;
  const std::vector<std::uint8_t> data = transfer_data(kFrames);
  VideoRecordingPlan plan = plan_of(VideoEncoding::kX264Mkv);
  plan.interlaced = true;
  // 5 + 2 pictures a screen: the second screen starts on picture 7, the
  // bottom field of frame 3; 5 * 7 - 2 = 33 pictures, one more to pair.
  const VideoRecording recording =
      make_video_recording(data, plan, dir.file("i576.mkv"));
  ASSERT_TRUE(recording.ok) << recording.error;
  EXPECT_EQ(recording.video_frames, 17);
  ASSERT_EQ(recording.showings.size(), kFrames);
  EXPECT_EQ(recording.showings[1].first_frame, 3);
  EXPECT_EQ(recording.showings[1].first_ms, 120);
  EXPECT_EQ(recording.showings[1].last_frame, 5);
  EXPECT_EQ(recording.showings[4].last_frame, 16);
  EXPECT_EQ(recording.showings[4].last_ms, 640);

  std::string reason;
  VideoHandle video = open_video(recording.path, reason);
  ASSERT_NE(video, nullptr) << reason;
  VideoFrame frame;
  VideoFields fields;
  std::int64_t count = 0;
  int woven = 0;
  while (next_video_frame(*video, frame)) {
    EXPECT_TRUE(frame.interlaced);
    EXPECT_EQ(frame.time_ms, count * 40);
    ASSERT_TRUE(video_fields(*video, fields));
    for (const ScreenShowing& shown : recording.showings) {
      const Screen screen = sender_screen(data, shown.number, plan.border);
      if (count == shown.first_frame) {
        // The screen's first picture is the later field when it starts on
        // an odd picture.
        const bool odd_start = shown.number % 2 == 0;
        const Frame& field = odd_start ? fields.bottom : fields.top;
        EXPECT_EQ(cells_off(field, plan, screen, 40), 0)
            << "frame " << count << ", screen " << shown.number;
        if (odd_start) {
          ++woven;
          // The earlier field holds the torn screen: the new screen's top
          // rows, the old one's bottom rows.
          const Screen before =
              sender_screen(data, shown.number - 1, plan.border);
          EXPECT_EQ(cells_off(fields.top, plan, screen, 40, 0, 15), 0);
          EXPECT_EQ(cells_off(fields.top, plan, before, 40, 16, 24), 0);
        }
      }
    }
    ++count;
  }
  EXPECT_EQ(count, recording.video_frames);
  EXPECT_EQ(woven, 2);
  EXPECT_EQ(video_decode_errors(*video), 0) << video_last_error(*video);
}

// A recording cut in the middle: the frames before the cut come out at
// their times, the reader counts the damage, and the recording says it is
// cut.
TEST(VideoRecording, CutRecordingEndsEarlyAndSaysSo) {
  if (!encoding_available(VideoEncoding::kX264Mp4))
    GTEST_SKIP() << "the ffmpeg program with x264, which makes the "
                    "recordings, is not installed";
  ScratchDir dir;
  const std::vector<std::uint8_t> data = transfer_data(10);
  VideoRecordingPlan plan = plan_of(VideoEncoding::kX264Mp4);
  plan.cut_at = 0.5;
  const VideoRecording recording =
      make_video_recording(data, plan, dir.file("cut.mp4"));
  ASSERT_TRUE(recording.ok) << recording.error;
  EXPECT_TRUE(recording.cut);
  EXPECT_EQ(recording.video_frames, 10 * 7 - 2);
  std::string reason;
  VideoHandle video = open_video(recording.path, reason);
  ASSERT_NE(video, nullptr) << reason;
  VideoFrame frame;
  std::int64_t count = 0;
  while (next_video_frame(*video, frame)) {
    EXPECT_EQ(frame.time_ms, count * 40);
    ++count;
  }
  EXPECT_GE(count, 5);
  EXPECT_LT(count, recording.video_frames);
  EXPECT_GT(video_decode_errors(*video), 0);
}

// A recording ffmpeg cannot make fails with ffmpeg's reason and leaves no
// file behind.
TEST(VideoRecording, FailsWithFfmpegsReasonAndLeavesNothing) {
  if (ffmpeg_program().empty())
    GTEST_SKIP() << "the ffmpeg program is not installed";
  ScratchDir dir;
  VideoRecordingPlan plan = plan_of(VideoEncoding::kX264Mp4);
  // x264 at 4:2:0 refuses frames of an odd width.
  plan.width = 321;
  plan.placement = {0, 0, 320, 200};
  plan.height = 200;
  const std::string path = dir.file("odd.mp4");
  const VideoRecording recording =
      make_video_recording(transfer_data(2), plan, path);
  EXPECT_FALSE(recording.ok);
  EXPECT_NE(recording.error.find("ffmpeg failed"), std::string::npos)
      << recording.error;
  EXPECT_GT(recording.error.size(), std::string("ffmpeg failed").size() + 20)
      << recording.error;
  EXPECT_FALSE(file_exists(path));
  EXPECT_FALSE(file_exists(path + ".part"));
  EXPECT_FALSE(file_exists(path + ".log"));
}

}  // namespace
