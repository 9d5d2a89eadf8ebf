// Runs the built scantape-pick as a user would on screen recordings made by
// the ffmpeg program: folders that hold recordings, a transfer split across
// recordings, recordings that are too large, that show no grid or two, and
// a recording among pictures. Every case runs through scantape to
// the exact K7 file, or fails with its message and status, nothing written.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/shot_time.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/k7_parser.h"
#include "tests/support/pick_table.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_child.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Data whose frames all differ, so that a frame taken from the wrong shot
// shows in the K7 file; |offset| is added to every byte, so that two
// transfers of one test differ too.
std::vector<std::uint8_t> transfer_data(unsigned frames, unsigned offset) {
  std::vector<std::uint8_t> data(frames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + i / 120 * 41 + offset);
  return data;
}

// The first time the recording shows the screen of frame |number|.
std::string first_time_of(const VideoRecording& recording, unsigned number) {
  for (const ScreenShowing& s : recording.showings)
    if (s.number == number) return shot_time_text(s.first_ms);
  return "never";
}

// Frames 1..frames of the transfer but |shown|.
std::vector<unsigned> all_but(unsigned frames,
                              const std::vector<unsigned>& shown) {
  std::vector<unsigned> skipped;
  for (unsigned n = 1; n <= frames; ++n)
    if (std::find(shown.begin(), shown.end(), n) == shown.end())
      skipped.push_back(n);
  return skipped;
}

VideoRecordingPlan plan_of(VideoEncoding encoding) {
  VideoRecordingPlan plan;
  plan.encoding = encoding;
  return plan;
}

class PickRecordingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The recordings are made here, with the ffmpeg program.
    REQUIRE_FFMPEG();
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
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  ChildResult pick(std::vector<std::string> arguments) {
    return run(SCANTAPE_PICK_PROGRAM, std::move(arguments));
  }

  // Records |data| under |plan| as |name| in the scratch directory.
  VideoRecording record(const std::vector<std::uint8_t>& data,
                        const VideoRecordingPlan& plan,
                        const std::string& name) {
    return make_video_recording(data, plan, dir_.file(name));
  }

  // Writes the canonical capture of frame |n| of |payload| (padded with
  // zeros to whole frames) as |name|.
  void write_capture(std::vector<std::uint8_t> payload, unsigned n,
                     const std::string& name) {
    payload.resize(std::max<std::size_t>(payload.size(), n * kFramePayload), 0);
    ASSERT_TRUE(write_file(
        dir_.file(name),
        capture_bytes(frame_screen(payload.data() + (n - 1) * kFramePayload,
                                   static_cast<std::uint8_t>(n)))));
  }

  // Writes frame |n| of |payload| (padded with zeros to whole frames) as a
  // 720 x 576 BMP |name|, the screen at |placement|.
  void write_pal_shot(std::vector<std::uint8_t> payload, unsigned n,
                      const ScreenPlacement& placement,
                      const std::string& name) {
    payload.resize(std::max<std::size_t>(payload.size(), n * kFramePayload), 0);
    const SimulatedFrame frame =
        render_screen(frame_screen(payload.data() + (n - 1) * kFramePayload,
                                   static_cast<std::uint8_t>(n)),
                      720, 576, placement, Resampling::kNearest);
    ASSERT_TRUE(write_file(dir_.file(name), bmp_file(frame, BmpStyle{})));
  }

  // Runs ffmpeg in the scratch directory.
  void ffmpeg(const std::vector<std::string>& arguments) {
    std::string error;
    ASSERT_TRUE(run_ffmpeg(dir_.path(), arguments, error)) << error;
  }

  // scantape on the series cap001.bmp ...: the K7 file holds |payload|
  // (whole frames).
  void expect_k7(const std::vector<std::uint8_t>& payload, unsigned frames) {
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {},
            "cap 3 " + std::to_string(frames) + " prog 8192 8192\n");
    EXPECT_EQ(t.exit_status, 0) << t.err;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_file(dir_.file("prog.k7"), bytes));
    const ParsedK7 k7 = parse_k7(bytes);
    EXPECT_TRUE(k7.well_formed);
    std::vector<std::uint8_t> whole = payload;
    whole.resize(frames * kFramePayload, 0);
    EXPECT_EQ(k7.image, expected_load_image(whole, 8192, 8192));
  }

  // The series files, temporaries and K7 files in the scratch directory.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("cap", 0) == 0 || name.rfind(".scantape", 0) == 0 ||
          name == "prog.k7")
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Removes what written() lists.
  void clear_written() {
    for (const std::string& name : written()) fs::remove(dir_.file(name));
  }

  ScratchDir dir_;
};

// A folder gives its recordings, in any letter case, beside its pictures,
// all in one name order with digit runs by value: frame 3 is won by the
// picture part2.BMP, before part10.MP4, which shows it too. A file with no
// known extension is no shot, even when it holds a capture: here one of a
// frame 6 that would make the series longer.
TEST_F(PickRecordingsTest, AFolderGivesItsRecordingsBesideItsPictures) {
  constexpr unsigned kFrames = 5;
  const std::vector<std::uint8_t> data = transfer_data(kFrames, 5);
  fs::create_directory(dir_.file("take"));
  VideoRecordingPlan first = plan_of(VideoEncoding::kFfv1Mkv);
  first.skipped = all_but(kFrames, {1, 2});
  const VideoRecording one = record(data, first, "take/part1.mkv");
  ASSERT_TRUE(one.ok) << one.error;
  VideoRecordingPlan last = plan_of(VideoEncoding::kX264Mp4);
  last.skipped = all_but(kFrames, {3, 4, 5});
  const VideoRecording ten = record(data, last, "take/part10.MP4");
  ASSERT_TRUE(ten.ok) << ten.error;
  write_capture(one.payload, 3, "take/part2.BMP");
  const std::vector<std::uint8_t> more = transfer_data(6, 9);
  write_capture(more, 6, "take/notes");

  const ChildResult p = pick({"take"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_TRUE(has(p.out, "scantape answers: cap 3 5\n")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 1),
                  "  take/part1.mkv@" + first_time_of(one, 1) + " "))
      << p.out;
  EXPECT_TRUE(has(table_line(p.out, 2), "  take/part1.mkv@")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 3), "  take/part2.BMP ")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 4),
                  "  take/part10.MP4@" + first_time_of(ten, 4) + " "))
      << p.out;
  EXPECT_TRUE(has(table_line(p.out, 5), "  take/part10.MP4@")) << p.out;
  EXPECT_FALSE(has(p.out, "notes")) << p.out;
  expect_k7(one.payload, kFrames);
}

// A transfer whose recording was stopped and started again: the first
// recording ends after frame 3, the second shows frame 3 again and goes on.
// Given in order, or as the folder that holds them, they make one series,
// each frame named by its own file's times.
TEST_F(PickRecordingsTest, ATransferSplitAcrossTwoRecordingsGivesOneSeries) {
  constexpr unsigned kFrames = 6;
  const std::vector<std::uint8_t> data = transfer_data(kFrames, 11);
  fs::create_directory(dir_.file("takes"));
  VideoRecordingPlan first = plan_of(VideoEncoding::kX264Mkv);
  first.skipped = all_but(kFrames, {1, 2, 3});
  const VideoRecording rec1 = record(data, first, "takes/rec1.mkv");
  ASSERT_TRUE(rec1.ok) << rec1.error;
  VideoRecordingPlan second = plan_of(VideoEncoding::kX264Mkv);
  second.skipped = all_but(kFrames, {3, 4, 5, 6});
  const VideoRecording rec2 = record(data, second, "takes/rec2.mkv");
  ASSERT_TRUE(rec2.ok) << rec2.error;

  const std::vector<std::vector<std::string>> runs = {
      {"takes/rec1.mkv", "takes/rec2.mkv"}, {"takes"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments.front());
    const ChildResult p = pick(arguments);
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_TRUE(has(p.out, "scantape answers: cap 3 6\n")) << p.out;
    for (unsigned n = 1; n <= 3; ++n)
      EXPECT_TRUE(has(table_line(p.out, n),
                      "  takes/rec1.mkv@" + first_time_of(rec1, n) + " "))
          << p.out;
    for (unsigned n = 4; n <= kFrames; ++n)
      EXPECT_TRUE(has(table_line(p.out, n),
                      "  takes/rec2.mkv@" + first_time_of(rec2, n) + " "))
          << p.out;
    EXPECT_TRUE(has(p.out, "6 rectified captures")) << p.out;
    expect_k7(rec1.payload, kFrames);
    clear_written();
  }
}

// A recording whose frames are larger than 3840 x 2160 is refused whole,
// with its size named, as a shot that is no capture: the other shots still
// count; alone, it leaves no shot that decodes and nothing is written.
TEST_F(PickRecordingsTest,
       ARecordingAboveTheLargestFrameIsNotACaptureAndNamesItsSize) {
  const std::vector<std::uint8_t> data = transfer_data(2, 23);
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=3848x2168:r=25", "-frames:v",
          "2", "-c:v", "ffv1", "big.mkv"});
  write_capture(data, 1, "s1.bmp");
  write_capture(data, 2, "s2.bmp");
  const std::string refused =
      "big.mkv (3848 x 2168 pixels, larger than 3840 x 2160)";

  const ChildResult p = pick({"s1.bmp", "big.mkv", "s2.bmp"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out.rfind("Judged 3 shots: 2 counted, 1 not captures\n"
                        "Not captures: " +
                            refused + "\n",
                        0),
            0u)
      << p.out;
  EXPECT_TRUE(has(p.out, "scantape answers: cap 3 2\n")) << p.out;
  expect_k7(data, 2);
  clear_written();

  const ChildResult alone = pick({"big.mkv"});
  EXPECT_EQ(alone.exit_status, 1);
  // Why nothing counts is on standard error, with the failure.
  EXPECT_EQ(alone.out, "Judged 1 shot: 0 counted, 1 not captures\n");
  EXPECT_EQ(alone.err, "scantape-pick: not captures: " + refused +
                           "\n"
                           "scantape-pick: no shot is a capture that decodes: "
                           "nothing written\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// A recording whose pictures move by a whole cell part way through, as
// when the grabber loses and finds the line again: no frame could say
// which grid is meant, so the pile is refused as a pile of pictures is,
// nothing written; the grid given settles it.
TEST_F(PickRecordingsTest, ARecordingWhoseGridMovesByACellIsRefused) {
  const std::vector<std::uint8_t> data = transfer_data(3, 31);
  VideoRecordingPlan here = plan_of(VideoEncoding::kFfv1Mkv);
  here.placement = {40, 88, 640, 400};
  const VideoRecording a = record(data, here, "a.mkv");
  ASSERT_TRUE(a.ok) << a.error;
  VideoRecordingPlan there = here;
  there.placement.left += 640.0 / 40;
  const VideoRecording b = record(data, there, "b.mkv");
  ASSERT_TRUE(b.ok) << b.error;
  ffmpeg({"-i", "a.mkv", "-i", "b.mkv", "-filter_complex",
          "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "ffv1",
          "moved.mkv"});

  const ChildResult p = pick({"moved.mkv"});
  EXPECT_EQ(p.exit_status, 1) << p.out << p.err;
  EXPECT_EQ(p.out, "");
  const std::string start =
      "scantape-pick: the 720 x 576 shots are split between two grids a "
      "whole cell apart, at x ";
  const std::string end = "): set one with --grid; nothing written\n";
  EXPECT_EQ(p.err.rfind(start, 0), 0u) << p.err;
  EXPECT_TRUE(p.err.ends_with(end)) << p.err;
  EXPECT_TRUE(has(p.err, " shots) and at x ")) << p.err;
  EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
  EXPECT_EQ(written(), std::vector<std::string>{});

  const ChildResult given = pick({"--grid", "40,88,640,400", "moved.mkv"});
  ASSERT_EQ(given.exit_status, 0) << given.out << given.err;
  EXPECT_EQ(given.out.rfind("grid: 40 x 25 cells at x 40.0, y 88.0, 640.0 x "
                            "400.0 pixels in the 720 x 576 shots\n",
                            0),
            0u)
      << given.out;
  for (unsigned n = 1; n <= 3; ++n)
    EXPECT_TRUE(has(table_line(given.out, n),
                    "  moved.mkv@" + first_time_of(a, n) + " "))
        << given.out;
  expect_k7(a.payload, 3);
}

// A recording where no frame decodes, blank or noise, finds no grid: pick
// says so for its size, counts its frames as shots that do not decode and
// writes nothing, its progress line on a terminal saying that no frame was
// found; beside pictures that decode, the pictures make the
// series.
TEST_F(PickRecordingsTest, ARecordingWhereNoFrameDecodesFindsNoGrid) {
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-frames:v",
          "10", "-c:v", "ffv1", "blank.mkv"});
  ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=720x576:r=25", "-vf",
          "noise=alls=100:allf=t", "-frames:v", "10", "-c:v", "ffv1",
          "noise.mkv"});
  for (const char* name : {"blank.mkv", "noise.mkv"}) {
    SCOPED_TRACE(name);
    const ChildResult p = pick({name});
    EXPECT_EQ(p.exit_status, 1);
    EXPECT_EQ(p.out,
              "no grid found in the 720 x 576 shots\n"
              "Judged 10 shots: 0 counted, 10 do not decode (screens being "
              "redrawn, or damaged)\n");
    EXPECT_EQ(p.err,
              "scantape-pick: no shot is a capture that decodes: nothing "
              "written\n");
    EXPECT_EQ(written(), std::vector<std::string>{});

    // On a terminal, the progress line says where the recording is and
    // that no frame was found, and is wiped before the verdict. Not under
    // wine, which does not give a Windows program the terminal as its
    // console.
    if (kWindowsConsole) continue;
    ChildRun child;
    child.program = SCANTAPE_PICK_PROGRAM;
    child.arguments = {name};
    child.working_dir = dir_.path();
    child.timeout_seconds = 120;
    ChildResult t;
    ASSERT_TRUE(run_child_on_terminal(child, t));
    EXPECT_EQ(t.exit_status, 1);
    EXPECT_TRUE(has(t.err, "\r" + std::string(name) +
                               "@00:00:00.360, no frame found from 1 on yet"))
        << t.err;
    EXPECT_TRUE(t.err.ends_with(
        "\rscantape-pick: no shot is a capture that decodes: nothing "
        "written\r\n"))
        << t.err;
    EXPECT_FALSE(has(t.err, "frame 1 found")) << t.err;
    EXPECT_EQ(written(), std::vector<std::string>{});
  }

  const std::vector<std::uint8_t> data = transfer_data(2, 41);
  write_capture(data, 1, "s1.bmp");
  write_capture(data, 2, "s2.bmp");
  const ChildResult p = pick({"s1.bmp", "noise.mkv", "s2.bmp"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_EQ(p.out.rfind("no grid found in the 720 x 576 shots\n"
                        "Judged 12 shots: 2 counted, 10 do not decode",
                        0),
            0u)
      << p.out;
  expect_k7(data, 2);
}

// A recording among the shots, given by name or in a folder, gives its
// frames beside the pictures; --help says nothing of a build without video.
TEST_F(PickRecordingsTest, ARecordingAmongPicturesGivesItsFramesToo) {
  const std::vector<std::uint8_t> data = transfer_data(3, 47);
  VideoRecordingPlan plan = plan_of(VideoEncoding::kFfv1Mkv);
  plan.hold = 3;
  const VideoRecording rec = record(data, plan, "rec.mkv");
  ASSERT_TRUE(rec.ok) << rec.error;
  fs::create_directory(dir_.file("shots"));
  write_capture(rec.payload, 1, "shots/s1.bmp");
  write_capture(rec.payload, 2, "shots/s2.bmp");
  fs::copy_file(dir_.file("rec.mkv"), dir_.file("shots/s3.mkv"));

  const ChildResult help = pick({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_FALSE(has(help.out, "(this build reads no video)")) << help.out;

  const std::vector<std::vector<std::string>> runs = {
      {"shots/s1.bmp", "shots/s2.bmp", "rec.mkv"}, {"shots"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments.back());
    const ChildResult p = pick(arguments);
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_EQ(p.err, "");
    const std::string video =
        arguments.size() == 1 ? "shots/s3.mkv" : "rec.mkv";
    EXPECT_FALSE(has(p.out, "Not captures")) << p.out;
    EXPECT_TRUE(has(table_line(p.out, 3), "  " + video + "@")) << p.out;
    EXPECT_TRUE(has(p.out, "scantape answers: cap 3 3\n")) << p.out;
    expect_k7(rec.payload, 3);
    clear_written();
  }
}

// Recordings pillarboxed in black, the border the colour of the black
// cells or darker, the screen's own height or the frame's: a grid a whole
// cell to the side reads a column of border as cells, and must not be
// taken. Each gives the exact tape.
TEST_F(PickRecordingsTest, PillarboxedInBlackGivesTheExactTape) {
  struct Case {
    const char* name;
    ScreenPlacement placement;
    Rgb border;
  };
  const Case cases[] = {
      {"cellblack.mp4", {160, 60, 960, 600}, kPaintBlack},
      {"black.mp4", {160, 60, 960, 600}, {0, 0, 0}},
      {"tallblack.mp4", {128, 0, 1024, 720}, {0, 0, 0}},
  };
  const std::vector<std::uint8_t> data = transfer_data(4, 53);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRecordingPlan plan = plan_of(VideoEncoding::kX264Mp4);
    plan.width = 1280;
    plan.height = 720;
    plan.placement = c.placement;
    plan.resampling = Resampling::kBilinear;
    plan.border = c.border;
    const VideoRecording rec = record(data, plan, c.name);
    ASSERT_TRUE(rec.ok) << rec.error;
    const ChildResult p = pick({c.name});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.out.rfind("grid: 40 x 25 cells at x ", 0), 0u) << p.out;
    EXPECT_TRUE(has(p.out,
                    "Wrote cap001.bmp to cap004.bmp: 4 rectified "
                    "captures\n"))
        << p.out;
    EXPECT_TRUE(has(p.out, "scantape answers: cap 3 4\n")) << p.out;
    expect_k7(rec.payload, 4);
    clear_written();
  }
}

// Recordings with a few of their bytes changed, as a damaged file or a
// lossy transfer leaves them, in every container: scantape-pick either
// refuses one or gives the exact tape, whatever the damage. A search that
// kept any geometry passing the sum once gave wrong bytes from some of
// them, each in every shot of the damaged screen.
TEST_F(PickRecordingsTest, ADamagedRecordingGivesTheExactTapeOrNone) {
  const VideoEncoding encodings[] = {VideoEncoding::kX264Mkv,
                                     VideoEncoding::kMjpegAvi,
                                     VideoEncoding::kX264Mp4};
  const char* names[] = {"rec.mkv", "rec.avi", "rec.mp4"};
  const std::vector<std::uint8_t> data = transfer_data(3, 71);
  std::mt19937 random(4242);  // the start value of the damage
  int exact = 0, refused = 0, fewer = 0;
  for (std::size_t e = 0; e < std::size(encodings); ++e) {
    if (!encoding_available(encodings[e])) continue;
    VideoRecordingPlan plan = plan_of(encodings[e]);
    plan.hold = 4;
    const VideoRecording rec = record(data, plan, names[e]);
    ASSERT_TRUE(rec.ok) << rec.error;
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(read_file(rec.path, whole));
    for (int copy = 0; copy < 40; ++copy) {
      SCOPED_TRACE(std::string(names[e]) + " copy " + std::to_string(copy));
      clear_written();
      // A few bytes past the first tenth, where the pictures are.
      std::vector<std::uint8_t> bytes = whole;
      const int changed = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < changed; ++k) {
        const std::size_t at =
            bytes.size() / 10 + random() % (bytes.size() * 9 / 10);
        bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1 + random() % 255));
      }
      const std::string damaged = "damaged-" + std::string(names[e]);
      ASSERT_TRUE(write_file(dir_.file(damaged), bytes));
      const ChildResult p = pick({damaged});
      if (p.exit_status != 0) {
        ++refused;
        EXPECT_EQ(written(), std::vector<std::string>{}) << p.out << p.err;
        continue;
      }
      // The frames it names are the painted ones, byte for byte.
      const std::string lead = "scantape answers: cap 3 ";
      const std::size_t at = p.out.find(lead);
      ASSERT_NE(at, std::string::npos) << p.out;
      const unsigned frames =
          static_cast<unsigned>(std::stoul(p.out.substr(at + lead.size())));
      ASSERT_GE(frames, 1u);
      ASSERT_LE(frames, 3u);
      std::vector<std::uint8_t> shown = data;
      shown.resize(frames * kFramePayload, 0);
      expect_k7(shown, frames);
      (frames == 3 ? exact : fewer)++;
    }
  }
  std::printf(
      "damaged recordings: %d exact tapes, %d with the first frames "
      "exact, %d refused\n",
      exact, fewer, refused);
  EXPECT_GT(exact, 0);
}

// The grid scantape-pick settles a recording on, as its grid line gives it,
// is the sender's: within 0.1 of a cell of the screen's rectangle in x and
// y and 0.5 % in width and height, through x264 at 720 x 576 (where a grid
// 0.41 of a cell low was once settled on), Motion JPEG, and x264 at
// 1280 x 720 with bilinear scaling.
TEST_F(PickRecordingsTest, TheGridSettledOnARecordingIsTheSenders) {
  struct Case {
    const char* name;
    VideoEncoding encoding;
    int width, height;
    ScreenPlacement placement;
    Resampling resampling;
  };
  const Case cases[] = {
      {"pal.mp4",
       VideoEncoding::kX264Mp4,
       720,
       576,
       {40, 88, 640, 400},
       Resampling::kNearest},
      {"pal.avi",
       VideoEncoding::kMjpegAvi,
       720,
       576,
       {52.5, 80.3, 618.2, 412.7},
       Resampling::kBilinear},
      {"hd.mkv",
       VideoEncoding::kX264Mkv,
       1280,
       720,
       {233.0, 88.0, 555.4, 363.0},
       Resampling::kBilinear},
      {"low.mp4",
       VideoEncoding::kX264Mp4,
       720,
       576,
       {97, 76, 526, 420},
       Resampling::kBilinear},
      {"wide.mkv",
       VideoEncoding::kX264Mkv,
       720,
       576,
       {30.4, 76, 661.7, 424.6},
       Resampling::kBilinear},
  };
  const std::vector<std::uint8_t> data = transfer_data(3, 29);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!encoding_available(c.encoding)) continue;
    clear_written();
    VideoRecordingPlan plan = plan_of(c.encoding);
    plan.width = c.width;
    plan.height = c.height;
    plan.placement = c.placement;
    plan.resampling = c.resampling;
    plan.hold = 4;
    const VideoRecording rec = record(data, plan, c.name);
    ASSERT_TRUE(rec.ok) << rec.error;
    const ChildResult p = pick({c.name});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(p.out.c_str(),
                          "grid: 40 x 25 cells at x %lf, y %lf, %lf x %lf", &x,
                          &y, &w, &h),
              4)
        << p.out;
    const ScreenPlacement& t = c.placement;
    // The grid line's figures have one decimal: 0.05 pixels more each way.
    EXPECT_NEAR(x, t.left, 0.1 * t.width / 40 + 0.05) << p.out;
    EXPECT_NEAR(y, t.top, 0.1 * t.height / 25 + 0.05) << p.out;
    EXPECT_NEAR(w / t.width, 1, 0.005) << p.out;
    EXPECT_NEAR(h / t.height, 1, 0.005) << p.out;
    expect_k7(rec.payload, 3);
  }
}

}  // namespace

// Pictures of one size share one grid, also when a recording comes between
// them: those after it are judged at the grid settled before it, and the
// winners are rectified there; pictures after it whose grid lies a whole
// cell away split the pile, as they do with no recording between.
TEST_F(PickRecordingsTest, PicturesOnBothSidesOfARecordingShareOneGrid) {
  const std::vector<std::uint8_t> data = transfer_data(4, 53);
  const ScreenPlacement here = {40, 88, 640, 400};
  fs::create_directory(dir_.file("a"));
  fs::create_directory(dir_.file("z"));
  write_pal_shot(data, 1, here, "a/s1.bmp");
  write_pal_shot(data, 2, here, "a/s2.bmp");
  VideoRecordingPlan plan = plan_of(VideoEncoding::kFfv1Mkv);
  plan.skipped = {1, 2, 4};
  const VideoRecording m = record(data, plan, "m.mkv");
  ASSERT_TRUE(m.ok) << m.error;
  write_pal_shot(data, 4, here, "z/s4.bmp");

  const ChildResult p = pick({"a", "m.mkv", "z"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  // One grid line for the pictures, one for the recording, named.
  std::vector<std::string> grids;
  for (std::size_t at = 0; (at = p.out.find("grid: ", at)) != std::string::npos;
       ++at)
    grids.push_back(p.out.substr(at, p.out.find('\n', at) - at));
  ASSERT_EQ(grids.size(), 2u) << p.out;
  EXPECT_TRUE(grids[0].ends_with(" pixels in the 720 x 576 shots")) << p.out;
  EXPECT_TRUE(grids[1].ends_with(" pixels in the 720 x 576 shots of m.mkv"))
      << p.out;
  EXPECT_TRUE(has(table_line(p.out, 1), "  a/s1.bmp")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 4), "  z/s4.bmp")) << p.out;
  EXPECT_TRUE(has(table_line(p.out, 3), "  m.mkv@")) << p.out;
  expect_k7(data, 4);
  clear_written();

  // The picture after the recording a whole cell to the side.
  write_pal_shot(data, 4, {56, 88, 640, 400}, "z/s4.bmp");
  const ChildResult moved = pick({"a", "m.mkv", "z"});
  EXPECT_EQ(moved.exit_status, 1) << moved.out << moved.err;
  EXPECT_EQ(moved.err.rfind("scantape-pick: the 720 x 576 shots are split "
                            "between two grids a whole cell apart, at x ",
                            0),
            0u)
      << moved.err;
  EXPECT_TRUE(has(moved.err, " (2 shots) and at x ")) << moved.err;
  EXPECT_TRUE(
      moved.err.ends_with("(1 shot): set one with --grid; nothing written\n"))
      << moved.err;
  EXPECT_EQ(written(), std::vector<std::string>{});
}
