#include "media/video_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include "tests/support/address_sanitizer.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#endif

namespace {

// libavcodec's threads each hold a frame: as many as fit the budget, never
// more than the CPUs the process may use or kMostVideoDecodeThreads, and
// at least one. A size not known counts as the largest.
TEST(VideoFile, DecodesOnAsManyThreadsAsTheirFramesFit) {
  struct Case {
    std::int64_t width;
    std::int64_t height;
    unsigned cpus;
    unsigned threads;
  };
  const Case cases[] = {
      {720, 576, 15, 4},         {720, 576, 2, 2},
      {720, 576, 1, 1},          {720, 576, 0, 1},
      {1920, 1080, 15, 4},       {3840, 2160, 15, 2},
      {3840, 2160, 1, 1},        {0, 0, 15, 2},
      {-1, 576, 15, 2},          {3841, 2160, 15, 2},
      {1 << 30, 1 << 30, 15, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                 " on " + std::to_string(c.cpus));
    const unsigned threads = video_decode_threads(c.width, c.height, c.cpus);
    EXPECT_EQ(threads, c.threads);
    // Their frames, 4:2:0, within the budget when there is more than one.
    if (threads > 1 && frame_size_acceptable(c.width, c.height)) {
      EXPECT_LE(std::int64_t{threads} * c.width * c.height * 3 / 2,
                kVideoDecodeThreadsBytes);
    }
  }
}

#ifdef _WIN32

// Under Windows the reader is the module beside the test program, with
// FFmpeg's DLLs beside it (the recordings themselves are read by the
// end-to-end suites, which make them with the ffmpeg program): what is no
// recording is refused with FFmpeg's own reason.
TEST(VideoFile, TheModuleRefusesWhatIsNoRecordingWithFfmpegsReason) {
  EXPECT_TRUE(video_supported());
  ScratchDir dir;
  std::string reason;
  EXPECT_EQ(open_video(dir.file("absent.mkv"), reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
  std::vector<std::uint8_t> junk(4000);
  for (std::size_t i = 0; i < junk.size(); ++i)
    junk[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  {
    std::ofstream out(dir.file("junk.mkv"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(junk.data()),
              static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_EQ(open_video(dir.file("junk.mkv"), reason), nullptr);
  EXPECT_EQ(reason, "Invalid data found when processing input");
}

#else

// Runs ffmpeg with |arguments| in |dir|; its error output when it fails.
::testing::AssertionResult ffmpeg(const ScratchDir& dir,
                                  const std::vector<std::string>& arguments) {
  std::string error;
  if (!run_ffmpeg(dir.path(), arguments, error))
    return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

// The screen of shot |index|: a frame of payload that differs from shot to
// shot, so that frames out of order show.
Screen shot_screen(int index) {
  std::uint8_t payload[kFramePayload];
  for (std::size_t i = 0; i < kFramePayload; ++i)
    payload[i] = static_cast<std::uint8_t>(
        i * 37 + static_cast<std::size_t>(index * 101 + 5));
  return frame_screen(payload, static_cast<std::uint8_t>(index + 1));
}

// Paints shots 0 to |count| - 1 as cap001.bmp... in |dir|.
void paint_shots(const ScratchDir& dir, int count) {
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(write_file(
        dir.file(numbered_name("cap", static_cast<unsigned>(i + 1), 3)),
        capture_bytes(shot_screen(i))));
}

// The painted capture as a top-row-first BGR picture.
std::vector<std::uint8_t> capture_pixels(const Screen& screen) {
  const std::vector<std::uint8_t> file = capture_bytes(screen);
  constexpr std::size_t kRow = 640 * 3;
  std::vector<std::uint8_t> pixels(kRow * 480);
  for (std::size_t y = 0; y < 480; ++y)
    std::copy_n(
        file.begin() + static_cast<std::ptrdiff_t>(54 + (479 - y) * kRow), kRow,
        pixels.begin() + static_cast<std::ptrdiff_t>(y * kRow));
  return pixels;
}

int difference(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// The number of cells whose centre pixel in |frame| is more than |tolerance|
// off the colour painted, on any channel.
int cells_off(const Frame& frame, const Screen& screen, int tolerance) {
  int off = 0;
  for (int cell = 0; cell < kScreenCells; ++cell) {
    const CellArea area = cell_area(cell);
    const std::size_t x =
        static_cast<std::size_t>((area.left + area.right) / 2);
    const std::size_t y =
        static_cast<std::size_t>((area.top + area.bottom) / 2);
    const std::uint8_t* pixel =
        frame.bgr.data() + (y * static_cast<std::size_t>(frame.width) + x) * 3;
    const Rgb painted = screen.cells[static_cast<std::size_t>(cell)];
    if (difference(pixel[0], painted.blue) > tolerance ||
        difference(pixel[1], painted.green) > tolerance ||
        difference(pixel[2], painted.red) > tolerance)
      ++off;
  }
  return off;
}

struct FormatCase {
  const char* file;
  std::vector<std::string> codec;
  // Lossless: every pixel comes back exactly.
  bool exact;
};

// Every common container and codec: the frames in order, at their size,
// with their times at 25 frames a second, the colours of every cell right.
TEST(VideoFile, ReadsTheCommonContainersAndCodecs) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  constexpr int kShots = 3;
  paint_shots(dir, kShots);
  const FormatCase cases[] = {
      {"ffv1.mkv", {"-c:v", "ffv1"}, true},
      {"raw.nut", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, true},
      {"with-sound.mkv",
       {"-f", "lavfi", "-i", "sine=duration=0.12", "-c:v", "ffv1", "-c:a",
        "pcm_s16le"},
       true},
      {"x264.mp4",
       {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p"},
       false},
      {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "3"}, false},
      {"x264.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false},
      {"x265.mkv",
       {"-c:v", "libx265", "-crf", "20", "-pix_fmt", "yuv420p", "-x265-params",
        "log-level=error"},
       false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = {"-framerate", "25", "-i",
                                          "cap%03d.bmp"};
    arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
    arguments.push_back(c.file);
    ASSERT_TRUE(ffmpeg(dir, arguments));

    std::string reason;
    VideoHandle video = open_video(dir.file(c.file), reason);
    ASSERT_NE(video, nullptr) << reason;
    VideoFrame frame;
    int count = 0;
    while (next_video_frame(*video, frame)) {
      ASSERT_LT(count, kShots);
      EXPECT_EQ(frame.picture.width, 640);
      EXPECT_EQ(frame.picture.height, 480);
      ASSERT_EQ(frame.picture.bgr.size(), 640u * 480u * 3u);
      EXPECT_EQ(frame.time_ms, 40 * count);
      const Screen screen = shot_screen(count);
      if (c.exact) {
        EXPECT_TRUE(frame.picture.bgr == capture_pixels(screen))
            << "frame " << count;
      }
      EXPECT_EQ(cells_off(frame.picture, screen, 40), 0) << "frame " << count;
      ++count;
    }
    EXPECT_EQ(count, kShots);
    EXPECT_EQ(video_decode_errors(*video), 0) << video_last_error(*video);
    EXPECT_FALSE(next_video_frame(*video, frame)) << "past the end";
  }
}

// Writes a |width| x |height| picture of one colour as a binary PPM.
void write_ppm(const std::string& path, int width, int height, Rgb colour) {
  std::string bytes =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i) {
    bytes.push_back(static_cast<char>(colour.red));
    bytes.push_back(static_cast<char>(colour.green));
    bytes.push_back(static_cast<char>(colour.blue));
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// The largest difference of any pixel of |frame| from |colour|.
int largest_difference(const Frame& frame, Rgb colour) {
  int largest = 0;
  for (std::size_t i = 0; i + 2 < frame.bgr.size(); i += 3) {
    largest = std::max({largest, difference(frame.bgr[i], colour.blue),
                        difference(frame.bgr[i + 1], colour.green),
                        difference(frame.bgr[i + 2], colour.red)});
  }
  return largest;
}

struct ColourCase {
  const char* name;
  std::vector<std::string> encoding;
};

// Limited-range video (16 to 235, tagged or not) and full-range video both
// come out at full range; BT.709 and BT.601 matrices are each followed.
TEST(VideoFile, ConvertsFollowingTheStreamsRangeAndMatrix) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  constexpr Rgb kGreen = {0, 255, 0};
  constexpr Rgb kBlack = {0, 0, 0};
  constexpr Rgb kRed = {0, 0, 255};
  write_ppm(dir.file("p1.ppm"), 320, 240, kGreen);
  write_ppm(dir.file("p2.ppm"), 320, 240, kBlack);
  write_ppm(dir.file("p3.ppm"), 320, 240, kRed);
  const ColourCase cases[] = {
      {"limited-tagged.mp4",
       {"-vf", "scale=out_range=tv:out_color_matrix=bt601", "-color_range",
        "tv", "-colorspace", "smpte170m"}},
      {"limited-untagged.mp4",
       {"-vf", "scale=out_range=tv:out_color_matrix=bt601"}},
      {"full.mp4",
       {"-vf", "scale=out_range=pc:out_color_matrix=bt601", "-color_range",
        "pc"}},
      {"bt709.mp4",
       {"-vf", "scale=out_range=tv:out_color_matrix=bt709", "-color_range",
        "tv", "-colorspace", "bt709"}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"-framerate", "25", "-i", "p%d.ppm"};
    arguments.insert(arguments.end(), c.encoding.begin(), c.encoding.end());
    for (const char* option :
         {"-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", c.name})
      arguments.push_back(option);
    ASSERT_TRUE(ffmpeg(dir, arguments));
    std::string reason;
    VideoHandle video = open_video(dir.file(c.name), reason);
    ASSERT_NE(video, nullptr) << reason;
    VideoFrame frame;
    ASSERT_TRUE(next_video_frame(*video, frame));
    // Green well above 200: never the 235 of a limited range left as is.
    EXPECT_LE(largest_difference(frame.picture, kGreen), 8);
    ASSERT_TRUE(next_video_frame(*video, frame));
    // Black below 30: never the 16 of a limited range.
    EXPECT_LE(largest_difference(frame.picture, kBlack), 8);
    ASSERT_TRUE(next_video_frame(*video, frame));
    // Red through the wrong matrix has a green or blue well off 0.
    EXPECT_LE(largest_difference(frame.picture, kRed), 12);
    EXPECT_FALSE(next_video_frame(*video, frame));
    EXPECT_EQ(video_decode_errors(*video), 0) << video_last_error(*video);
  }
}

struct RowsCase {
  const char* file;
  std::vector<std::string> encoding;
  bool interlaced;
};

// Judging reads a few rows of each frame, and only those are converted:
// each exactly as the whole conversion gives it, for the frame and for each
// field, at the top and foot of the picture too, and in bands rather than
// whole for the formats grabbers deliver.
TEST(VideoFile, ConvertsTheRowsAskedExactlyAsTheWholeFrame) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  const std::vector<std::string> source = {
      "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=0.2"};
  const RowsCase cases[] = {
      {"p420.mkv",
       {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"},
       false},
      {"limited.mp4",
       {"-vf", "scale=out_range=tv", "-c:v", "libx264", "-pix_fmt", "yuv420p",
        "-color_range", "tv"},
       false},
      {"full.mp4",
       {"-vf", "scale=out_range=pc", "-c:v", "libx264", "-pix_fmt", "yuvj420p",
        "-color_range", "pc"},
       false},
      {"bt709.mp4",
       {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709"},
       false},
      {"p422.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuv422p"}, false},
      {"i576.mkv",
       {"-vf", "interlace=scan=tff:lowpass=off", "-c:v", "libx264", "-crf",
        "18", "-flags", "+ildct+ilme", "-pix_fmt", "yuv420p"},
       true},
  };
  // The grid rows of a 576-row frame, the first and last rows, and every
  // row.
  const std::vector<std::int32_t> sampled = {
      0, 1, 20, 39, 58, 77, 96, 250, 287, 288, 289, 460, 557, 573, 574, 575};
  std::vector<std::int32_t> every(576);
  for (std::int32_t y = 0; y < 576; ++y) every[static_cast<std::size_t>(y)] = y;
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = source;
    arguments.insert(arguments.end(), c.encoding.begin(), c.encoding.end());
    arguments.push_back(c.file);
    ASSERT_TRUE(ffmpeg(dir, arguments));
    std::string reason;
    VideoHandle video = open_video(dir.file(c.file), reason);
    ASSERT_NE(video, nullptr) << reason;
    DecodedFrame frame;
    frame.picture = new_decoded_picture();
    VideoConverterHandle whole = new_video_converter();
    VideoConverterHandle by_rows = new_video_converter();
    VideoConverterHandle all_rows = new_video_converter();
    int count = 0;
    while (next_decoded_frame(*video, frame)) {
      ++count;
      EXPECT_EQ(decoded_frame_has_fields(frame), c.interlaced);
      std::vector<FramePart> parts = {FramePart::kWhole};
      if (c.interlaced)
        parts.insert(parts.end(),
                     {FramePart::kTopField, FramePart::kBottomField});
      VideoFields fields;
      ASSERT_TRUE(convert_decoded_fields(*video, *whole, frame, fields));
      for (const FramePart part : parts) {
        SCOPED_TRACE(static_cast<int>(part));
        Frame expected;
        ASSERT_TRUE(
            convert_decoded_part(*video, *whole, frame, part, expected));
        ASSERT_EQ(expected.width, 720);
        ASSERT_EQ(expected.height, 576);
        if (part == FramePart::kTopField) {
          EXPECT_EQ(expected.bgr, fields.top.bgr);
        }
        if (part == FramePart::kBottomField) {
          EXPECT_EQ(expected.bgr, fields.bottom.bgr);
        }
        Frame rows;
        ASSERT_TRUE(
            convert_decoded_rows(*video, *by_rows, frame, part, sampled, rows));
        ASSERT_EQ(rows.bgr.size(), expected.bgr.size());
        const std::size_t row_bytes = 720 * 3;
        for (const std::int32_t y : sampled) {
          const auto at = static_cast<std::ptrdiff_t>(
              row_bytes * static_cast<std::size_t>(y));
          EXPECT_TRUE(std::equal(expected.bgr.begin() + at,
                                 expected.bgr.begin() + at +
                                     static_cast<std::ptrdiff_t>(row_bytes),
                                 rows.bgr.begin() + at))
              << "row " << y << " of frame " << count;
        }
        EXPECT_TRUE(converts_in_bands(*by_rows, part));
        Frame all;
        ASSERT_TRUE(
            convert_decoded_rows(*video, *all_rows, frame, part, every, all));
        EXPECT_EQ(all.bgr, expected.bgr) << "frame " << count;
        EXPECT_TRUE(converts_in_bands(*all_rows, part));
      }
    }
    // Interlacing weaves two pictures into each frame.
    EXPECT_EQ(count, c.interlaced ? 2 : 5);
    EXPECT_EQ(video_decode_errors(*video), 0) << video_last_error(*video);
  }
}

struct TimeCase {
  const char* file;
  // Frames a second, as a fraction.
  std::int64_t rate_num;
  std::int64_t rate_den;
  std::vector<std::string> codec;
  std::int64_t frames;
};

// Times are presentation times from the start of the stream, rounded to the
// nearest millisecond: at 29.97 frames a second too, and in a transport
// stream, which starts at 1.4 s.
TEST(VideoFile, GivesEachFramesTimeFromTheStartOfTheStream) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  const TimeCase cases[] = {
      {"f25.mkv", 25, 1, {"-c:v", "ffv1"}, 25},
      {"f50.mkv", 50, 1, {"-c:v", "ffv1"}, 50},
      {"f50.mp4", 50, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 50},
      {"f25.ts", 25, 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 25},
      {"f50.avi", 50, 1, {"-c:v", "mjpeg"}, 50},
      {"ntsc.mp4", 30000, 1001, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 30},
      {"ntsc.nut", 30000, 1001, {"-c:v", "ffv1"}, 30},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i",
        "testsrc=size=64x48:duration=1:rate=" + std::to_string(c.rate_num) +
            "/" + std::to_string(c.rate_den)};
    arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
    arguments.push_back(c.file);
    ASSERT_TRUE(ffmpeg(dir, arguments));
    std::string reason;
    VideoHandle video = open_video(dir.file(c.file), reason);
    ASSERT_NE(video, nullptr) << reason;
    VideoFrame frame;
    std::int64_t count = 0;
    while (next_video_frame(*video, frame)) {
      // count frames of rate_den / rate_num s: to the nearest ms.
      const std::int64_t exact = count * c.rate_den * 1000;
      EXPECT_EQ(frame.time_ms, (exact + c.rate_num / 2) / c.rate_num)
          << "frame " << count;
      ++count;
    }
    EXPECT_EQ(count, c.frames);
  }
}

// 576i as grabbers deliver it: the two fields of a frame hold two different
// screens. Each field, converted with its own chroma rows, shows its screen
// whole, in its own colours.
TEST(VideoFile, SplitsAnInterlacedFrameIntoItsTwoFields) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  constexpr Rgb kFirst = {30, 200, 40};
  constexpr Rgb kSecond = {200, 40, 190};
  for (int i = 1; i <= 4; ++i)
    write_ppm(dir.file("p" + std::to_string(i) + ".ppm"), 720, 576,
              i % 2 == 1 ? kFirst : kSecond);
  ASSERT_TRUE(ffmpeg(dir, {"-framerate", "50", "-i", "p%d.ppm", "-vf",
                           "format=yuv420p,interlace=scan=tff:lowpass=off",
                           "-c:v", "libx264", "-crf", "12", "-flags",
                           "+ildct+ilme", "-pix_fmt", "yuv420p", "i576.mkv"}));
  std::string reason;
  VideoHandle video = open_video(dir.file("i576.mkv"), reason);
  ASSERT_NE(video, nullptr) << reason;
  VideoFrame frame;
  VideoFields fields;
  int count = 0;
  while (next_video_frame(*video, frame)) {
    ++count;
    EXPECT_TRUE(frame.interlaced);
    ASSERT_EQ(frame.picture.width, 720);
    ASSERT_EQ(frame.picture.height, 576);
    // The whole frame weaves the two screens line by line.
    int woven = 0;
    for (std::size_t i = 0; i < 3; ++i)
      woven += difference(frame.picture.bgr[i], frame.picture.bgr[720 * 3 + i]);
    EXPECT_GT(woven, 60);
    ASSERT_TRUE(video_fields(*video, fields));
    EXPECT_EQ(fields.top.width, 720);
    EXPECT_EQ(fields.top.height, 576);
    EXPECT_EQ(fields.bottom.width, 720);
    EXPECT_EQ(fields.bottom.height, 576);
    EXPECT_LE(largest_difference(fields.top, kFirst), 12);
    EXPECT_LE(largest_difference(fields.bottom, kSecond), 12);
  }
  EXPECT_EQ(count, 2);
  EXPECT_EQ(video_decode_errors(*video), 0) << video_last_error(*video);
}

TEST(VideoFile, GivesNoFieldsBeforeTheFirstFrame) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  paint_shots(dir, 1);
  ASSERT_TRUE(ffmpeg(dir, {"-i", "cap001.bmp", "-c:v", "ffv1", "one.mkv"}));
  std::string reason;
  VideoHandle video = open_video(dir.file("one.mkv"), reason);
  ASSERT_NE(video, nullptr) << reason;
  VideoFields fields;
  EXPECT_FALSE(video_fields(*video, fields));
  VideoFrame frame;
  ASSERT_TRUE(next_video_frame(*video, frame));
  ASSERT_TRUE(video_fields(*video, fields));
  // A progressive picture: each field is every other row of it, doubled.
  const std::size_t row = 640 * 3;
  for (std::size_t y = 0; y < 480; ++y) {
    const auto whole = frame.picture.bgr.begin();
    ASSERT_TRUE(std::equal(
        whole + static_cast<std::ptrdiff_t>((y / 2 * 2) * row),
        whole + static_cast<std::ptrdiff_t>((y / 2 * 2 + 1) * row),
        fields.top.bgr.begin() + static_cast<std::ptrdiff_t>(y * row)))
        << "top field, row " << y;
    ASSERT_TRUE(std::equal(
        whole + static_cast<std::ptrdiff_t>((y / 2 * 2 + 1) * row),
        whole + static_cast<std::ptrdiff_t>((y / 2 * 2 + 2) * row),
        fields.bottom.bgr.begin() + static_cast<std::ptrdiff_t>(y * row)))
        << "bottom field, row " << y;
  }
}

struct CutCase {
  const char* file;
  std::vector<std::string> codec;
};

// A recording that ends early, cut in the middle: the frames before the cut
// come out in order of time, each at a multiple of the 40 ms frame period
// and none from beyond the frames recorded, the damage is counted, nothing
// crashes. Which frames before the cut come out is not fixed: with
// B-frames the frame shown at 200 ms may be stored after the one shown at
// 240 ms, and x264 chooses its frame types after its thread count.
TEST(VideoFile, GivesTheFramesBeforeACutAndCountsTheDamage) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  constexpr int kShots = 20;
  paint_shots(dir, kShots);
  const CutCase cases[] = {
      {"cut.mkv", {"-c:v", "ffv1"}},
      {"cut.mp4",
       {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
      {"cut.avi", {"-c:v", "mjpeg"}},
      {"cut.nut", {"-c:v", "rawvideo"}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = {"-framerate", "25", "-i",
                                          "cap%03d.bmp"};
    arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
    arguments.push_back(c.file);
    ASSERT_TRUE(ffmpeg(dir, arguments));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_file(dir.file(c.file), bytes));
    bytes.resize(bytes.size() / 2 + 1234);
    ASSERT_TRUE(write_file(dir.file(c.file), bytes));

    std::string reason;
    VideoHandle video = open_video(dir.file(c.file), reason);
    ASSERT_NE(video, nullptr) << reason;
    VideoFrame frame;
    int count = 0;
    std::int64_t last_ms = -1;
    while (next_video_frame(*video, frame)) {
      ASSERT_LT(count, kShots);
      EXPECT_GT(frame.time_ms, last_ms) << "frame " << count;
      EXPECT_EQ(frame.time_ms % 40, 0) << frame.time_ms << " ms";
      EXPECT_LT(frame.time_ms, 40 * kShots) << "frame " << count;
      last_ms = frame.time_ms;
      ++count;
    }
    EXPECT_GE(count, 3);
    EXPECT_LT(count, kShots);
    EXPECT_GT(video_decode_errors(*video), 0);
    EXPECT_FALSE(video_last_error(*video).empty());
  }
}

// Each open file counts its own faults: a damaged file read beside a whole
// one leaves the whole one's count at 0.
TEST(VideoFile, CountsFaultsPerOpenFile) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  paint_shots(dir, 10);
  ASSERT_TRUE(ffmpeg(
      dir, {"-framerate", "25", "-i", "cap%03d.bmp", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-movflags", "+faststart", "whole.mp4"}));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(read_file(dir.file("whole.mp4"), bytes));
  // Junk over the middle third of the picture data.
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 * 2; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 13);
  ASSERT_TRUE(write_file(dir.file("damaged.mp4"), bytes));

  std::string reason;
  VideoHandle whole = open_video(dir.file("whole.mp4"), reason);
  VideoHandle damaged = open_video(dir.file("damaged.mp4"), reason);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(damaged, nullptr);
  VideoFrame frame;
  int whole_frames = 0;
  int damaged_frames = 0;
  for (;;) {
    const bool from_whole = next_video_frame(*whole, frame);
    const bool from_damaged = next_video_frame(*damaged, frame);
    whole_frames += from_whole ? 1 : 0;
    damaged_frames += from_damaged ? 1 : 0;
    if (!from_whole && !from_damaged) break;
  }
  EXPECT_EQ(whole_frames, 10);
  EXPECT_GE(damaged_frames, 1);
  EXPECT_EQ(video_decode_errors(*whole), 0) << video_last_error(*whole);
  EXPECT_GT(video_decode_errors(*damaged), 0);
}

struct RefusalCase {
  const char* file;
  std::vector<std::string> making;
  const char* reason;
};

// Files that are no video are refused whole, before any frame, with the
// reason: the library's own, "no video stream", an image, or a size.
TEST(VideoFile, RefusesWhatIsNoVideoWithTheReason) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::vector<std::uint8_t> junk(5000);
  for (std::size_t i = 0; i < junk.size(); ++i)
    junk[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  ASSERT_TRUE(write_file(dir.file("junk.mkv"), junk));
  ASSERT_TRUE(write_file(dir.file("empty.mp4"), {}));
  paint_shots(dir, 1);
  const RefusalCase cases[] = {
      {"junk.mkv", {}, "Invalid data found when processing input"},
      {"empty.mp4", {}, "Invalid data found when processing input"},
      {"absent.mkv", {}, "No such file or directory"},
      {"audio.mka",
       {"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16le"},
       "no video stream"},
      {"cover.mp3",
       {"-f", "lavfi", "-i", "sine=duration=0.2", "-f", "lavfi", "-i",
        "color=size=64x48:duration=0.04", "-map", "0", "-map", "1", "-c:a",
        "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic"},
       "no video stream"},
      {"cap001.bmp", {}, "a single image, not a video"},
      {"image.png", {"-i", "cap001.bmp"}, "a single image, not a video"},
      {"tall.mkv",
       {"-f", "lavfi", "-i", "color=size=3840x4000:duration=0.04", "-c:v",
        "ffv1"},
       "3840 x 4000 pixels, larger than 3840 x 2160"},
      {"wide.nut",
       {"-f", "lavfi", "-i", "color=size=3842x16:duration=0.04", "-c:v",
        "rawvideo", "-pix_fmt", "gray"},
       "3842 x 16 pixels, larger than 3840 x 2160"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.making.empty()) {
      std::vector<std::string> arguments = c.making;
      arguments.push_back(c.file);
      ASSERT_TRUE(ffmpeg(dir, arguments));
    }
    std::string reason;
    EXPECT_EQ(open_video(dir.file(c.file), reason), nullptr);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(VideoFile, ReadsTheLargestFrameACompanionReads) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  ASSERT_TRUE(ffmpeg(
      dir, {"-f", "lavfi", "-i", "color=c=green:size=3840x2160:duration=0.04",
            "-c:v", "ffv1", "uhd.mkv"}));
  std::string reason;
  VideoHandle video = open_video(dir.file("uhd.mkv"), reason);
  ASSERT_NE(video, nullptr) << reason;
  VideoFrame frame;
  ASSERT_TRUE(next_video_frame(*video, frame));
  EXPECT_EQ(frame.picture.width, 3840);
  EXPECT_EQ(frame.picture.height, 2160);
  EXPECT_FALSE(next_video_frame(*video, frame));
  EXPECT_TRUE(video_supported());
}

// Frames stream through: reading 1500 frames and their fields takes no
// more memory than reading 50.
TEST(VideoFile, MemoryDoesNotGrowWithTheLengthOfTheRecording) {
#ifdef SCANTAPE_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, whose quarantine of freed "
                  "memory grows with the number of frames";
#endif
  REQUIRE_FFMPEG();
  ScratchDir dir;
  long peak_kib[2] = {};
  const char* const lengths[2] = {"2", "60"};
  for (int i = 0; i < 2; ++i) {
    const std::string name = std::string("long") + lengths[i] + ".mp4";
    ASSERT_TRUE(ffmpeg(
        dir,
        {"-f", "lavfi", "-i",
         std::string("testsrc=size=640x480:rate=25:duration=") + lengths[i],
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
         name}));
    ChildRun run;
    run.program = SCANTAPE_VIDEO_WALK;
    run.arguments = {dir.file(name)};
    run.timeout_seconds = 120;
    ChildResult result;
    ASSERT_TRUE(run_child(run, result));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, std::to_string(i == 0 ? 50 : 1500) + " 0\n");
    peak_kib[i] = result.max_rss_kib;
  }
  RecordProperty("peak_rss_kib_50_frames", std::to_string(peak_kib[0]));
  RecordProperty("peak_rss_kib_1500_frames", std::to_string(peak_kib[1]));
  // 1450 frames more are 1.3 GB of pictures: a few MB of slack is noise.
  EXPECT_LT(peak_kib[1], peak_kib[0] + 8 * 1024)
      << peak_kib[0] << " KiB for 50 frames, " << peak_kib[1]
      << " KiB for 1500";
}

#endif  // _WIN32

}  // namespace
