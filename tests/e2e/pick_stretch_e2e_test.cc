// Runs the built scantape-pick as a user would on recordings made by the
// ffmpeg program and on piles of pictures whose grid is not one grid from
// start to end: it moves part of a cell, zooms, the stream changes size,
// the frames were extracted as BMPs, or the first frames show no grid the
// search can find. Also screens torn just above the control block, and
// woven 576i MJPEG with no interlace flag. Every case runs through scantape
// to the exact K7 file, or fails with its message, nothing written.

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/shot_time.h"
#include "tests/support/address_sanitizer.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/k7_parser.h"
#include "tests/support/pick_table.h"
#include "tests/support/picture_files.h"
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
std::vector<std::uint8_t> transfer_data(unsigned frames, unsigned offset) {
  std::vector<std::uint8_t> data(frames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + i / 120 * 41 + offset);
  return data;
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

// The lines of |out| that begin with |start|.
std::vector<std::string> lines_starting(const std::string& out,
                                        const std::string& start) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.rfind(start, 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

class PickStretchTest : public testing::Test {
 protected:
  void SetUp() override { REQUIRE_FFMPEG(); }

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
    EXPECT_EQ(result.signal, 0);
    accept_console_line_ends(result);
    accept_windows_separators(result);
    return result;
  }

  ChildResult pick(std::vector<std::string> arguments) {
    return run(SCANTAPE_PICK_PROGRAM, std::move(arguments));
  }

  VideoRecording record(const std::vector<std::uint8_t>& data,
                        const VideoRecordingPlan& plan,
                        const std::string& name) {
    return make_video_recording(data, plan, dir_.file(name));
  }

  void ffmpeg(const std::vector<std::string>& arguments) {
    std::string error;
    ASSERT_TRUE(run_ffmpeg(dir_.path(), arguments, error)) << error;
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

  // A capture file of |screen| named |name|.
  void write_screen(const Screen& screen, const std::string& name) {
    ASSERT_TRUE(write_file(dir_.file(name), capture_bytes(screen)));
  }

  ScratchDir dir_;
};

// How the two parts of a recording whose grid changes are joined.
enum class Join {
  // One Matroska file, the parts' pictures one after the other.
  kConcat,
  // Two MPEG transport streams, their bytes one after the other.
  kTransportStreams,
  // The joined recording's frames, extracted by ffmpeg as BMP files.
  kBmpFrames,
};

struct MovedCase {
  const char* name;
  VideoEncoding encoding;
  // Makes the second part's plan from the first's.
  std::function<void(VideoRecordingPlan&)> move;
  Join join;
};

// The grid moves half a cell after frame 2 of 5, or the picture zooms by
// 7 %, or the stream changes size, in a recording or in the BMPs extracted
// from one: each part is a stretch of its own, named by where it starts,
// and the series is whole.
TEST_F(PickStretchTest, AGridThatChangesPartWayStartsAStretchOfItsOwn) {
  constexpr unsigned kFrames = 5;
  const auto half_cell = [](VideoRecordingPlan& plan) {
    plan.placement.left += 640.0 / 40 / 2;
  };
  const auto zoom = [](VideoRecordingPlan& plan) {
    // 7 % larger about the screen's centre.
    const ScreenPlacement p = plan.placement;
    plan.placement = {p.left - p.width * 0.035, p.top - p.height * 0.035,
                      p.width * 1.07, p.height * 1.07};
  };
  const auto smaller = [](VideoRecordingPlan& plan) {
    plan.width = 640;
    plan.height = 480;
    plan.placement = {16, 48, 608, 380};
  };
  const std::vector<MovedCase> cases = {
      {"half-cell", VideoEncoding::kFfv1Mkv, half_cell, Join::kConcat},
      {"zoom", VideoEncoding::kX264Mkv, zoom, Join::kConcat},
      {"size", VideoEncoding::kX264Mkv, smaller, Join::kTransportStreams},
      {"bmps", VideoEncoding::kFfv1Mkv, half_cell, Join::kBmpFrames},
  };
  const std::vector<std::uint8_t> data = transfer_data(kFrames, 3);
  for (const MovedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = c.name;
    fs::create_directory(dir_.file(folder));
    VideoRecordingPlan first;
    first.encoding = c.encoding;
    first.skipped = all_but(kFrames, {1, 2});
    VideoRecordingPlan second = first;
    second.skipped = all_but(kFrames, {3, 4, 5});
    c.move(second);
    const VideoRecording a = record(data, first, folder + "/a.mkv");
    ASSERT_TRUE(a.ok) << a.error;
    const VideoRecording b = record(data, second, folder + "/b.mkv");
    ASSERT_TRUE(b.ok) << b.error;
    std::string shot;
    // Where the second stretch starts: the first picture of the second
    // part, the screen of frame 3.
    std::string second_start;
    const std::int64_t joined_ms = a.video_frames * 40;
    switch (c.join) {
      case Join::kConcat:
      case Join::kBmpFrames:
        ffmpeg({"-i", folder + "/a.mkv", "-i", folder + "/b.mkv",
                "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
                "-c:v", "ffv1", folder + "/moved.mkv"});
        shot = folder + "/moved.mkv";
        second_start = shot + "@" + shot_time_text(joined_ms) + "\n";
        if (c.join == Join::kBmpFrames) {
          fs::create_directory(dir_.file(folder + "/frames"));
          ffmpeg({"-i", shot, folder + "/frames/f%04d.bmp"});
          fs::remove(dir_.file(shot));
          shot = folder + "/frames";
          second_start =
              shot + "/" +
              numbered_name("f", static_cast<unsigned>(a.video_frames + 1), 4) +
              "\n";
        }
        break;
      case Join::kTransportStreams: {
        ffmpeg({"-i", folder + "/a.mkv", "-c", "copy", folder + "/a.ts"});
        ffmpeg({"-i", folder + "/b.mkv", "-c", "copy", folder + "/b.ts"});
        std::vector<std::uint8_t> joined, part;
        ASSERT_TRUE(read_file(dir_.file(folder + "/a.ts"), joined));
        ASSERT_TRUE(read_file(dir_.file(folder + "/b.ts"), part));
        joined.insert(joined.end(), part.begin(), part.end());
        shot = folder + "/joined.ts";
        ASSERT_TRUE(write_file(dir_.file(shot), joined));
        second_start = shot + "@";
        break;
      }
    }

    const ChildResult p = pick({shot});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_EQ(p.err, "");
    const std::vector<std::string> grids =
        lines_starting(p.out, "grid: 40 x 25 cells at ");
    ASSERT_EQ(grids.size(), 2u) << p.out;
    EXPECT_TRUE(has(grids[0], " from " + shot)) << p.out;
    EXPECT_TRUE(has(grids[1] + "\n", " from " + second_start))
        << second_start << p.out;
    EXPECT_TRUE(has(p.out, "scantape answers: cap 3 5\n")) << p.out;
    expect_k7(a.payload, kFrames);
    for (const std::string& name : written()) fs::remove(dir_.file(name));
    if (c.join == Join::kBmpFrames) continue;
    // scantape-check names both stretches of the recording too.
    const ChildResult k = run(SCANTAPE_CHECK_PROGRAM, {shot});
    const std::vector<std::string> checked =
        lines_starting(k.out, "grid: 40 x 25 cells at ");
    ASSERT_EQ(checked.size(), 2u) << k.out;
    EXPECT_TRUE(has(checked[0], " from " + shot + "@")) << k.out;
    EXPECT_TRUE(has(checked[1], " from " + shot + "@")) << k.out;
    EXPECT_TRUE(k.out.ends_with("; frames 1-5 seen, none missing\n")) << k.out;
  }
}

// scantape-check names where each stretch of a recording starts, as pick
// does, and every frame of both stretches is seen.
TEST_F(PickStretchTest, CheckNamesWhereEachStretchStarts) {
  const std::vector<std::uint8_t> data = transfer_data(5, 17);
  VideoRecordingPlan here;
  here.encoding = VideoEncoding::kFfv1Mkv;
  here.skipped = all_but(5, {1, 2});
  VideoRecordingPlan there = here;
  there.skipped = all_but(5, {3, 4, 5});
  there.placement.left += 640.0 / 40 / 2;
  const VideoRecording a = record(data, here, "a.mkv");
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(record(data, there, "b.mkv").ok);
  ffmpeg({"-i", "a.mkv", "-i", "b.mkv", "-filter_complex",
          "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "ffv1",
          "moved.mkv"});

  const ChildResult c = run(SCANTAPE_CHECK_PROGRAM, {"moved.mkv"});
  const std::vector<std::string> grids =
      lines_starting(c.out, "grid: 40 x 25 cells at ");
  ASSERT_EQ(grids.size(), 2u) << c.out;
  EXPECT_TRUE(grids[0].ends_with(" from moved.mkv@00:00:00.000")) << c.out;
  EXPECT_TRUE(grids[1].ends_with(" from moved.mkv@" +
                                 shot_time_text(a.video_frames * 40)))
      << c.out;
  // The second stretch's grid is half a cell (8 pixels) right of the first.
  EXPECT_TRUE(has(grids[1], "at x 47.")) << c.out;
  EXPECT_TRUE(c.out.ends_with("; frames 1-5 seen, none missing\n")) << c.out;
}

// Shots after the last one counted that show a grid but decode at none
// (here a screen whose control block was damaged, every cell valid) are
// named, with their times in a recording: the series is never cut short
// quietly.
TEST_F(PickStretchTest, ShotsAfterTheLastOneCountedThatShowAGridAreNamed) {
  constexpr unsigned kFrames = 3;
  std::vector<std::uint8_t> data = transfer_data(kFrames + 1, 19);
  data.resize((kFrames + 1) * kFramePayload, 0);
  fs::create_directory(dir_.file("pal"));
  unsigned shot = 0;
  const auto write_pal = [&](const Screen& screen) {
    const SimulatedFrame frame = render_screen(
        screen, 720, 576, {40, 88, 640, 400}, Resampling::kNearest);
    ASSERT_TRUE(write_file(dir_.file("pal/" + numbered_name("s", ++shot, 3)),
                           bmp_file(frame, BmpStyle{})));
  };
  for (unsigned n = 1; n <= kFrames; ++n)
    for (unsigned k = 0; k < 4; ++k)
      write_pal(frame_screen(data.data() + (n - 1) * kFramePayload,
                             static_cast<std::uint8_t>(n)));
  // Frame 4 with a control block whose sum is wrong.
  std::array<std::uint8_t, 4> control =
      control_block(data.data() + kFrames * kFramePayload, kFrames + 1);
  control[1] = static_cast<std::uint8_t>(control[1] ^ 0x5A);
  for (unsigned k = 0; k < 5; ++k)
    write_pal(frame_screen(data.data() + kFrames * kFramePayload, control));
  ffmpeg({"-framerate", "25", "-i", "pal/s%03d.bmp", "-c:v", "ffv1",
          "damaged.mkv"});

  struct Case {
    const char* shots;
    std::string named;
  };
  const Case cases[] = {
      {"pal",
       "5 shots after the last one counted show a grid but decode at none, "
       "so frames may be lost there: pal/s013.bmp, pal/s014.bmp, "
       "pal/s015.bmp to pal/s017.bmp\n"},
      {"damaged.mkv",
       "5 shots after the last one counted show a grid but decode at none, "
       "so frames may be lost there: damaged.mkv@00:00:00.480, "
       "damaged.mkv@00:00:00.520, damaged.mkv@00:00:00.560 to "
       "damaged.mkv@00:00:00.640\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shots);
    const ChildResult p = pick({c.shots});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_EQ(p.err, "scantape-pick: " + c.named);
    EXPECT_TRUE(has(p.out, "scantape answers: cap 3 3\n")) << p.out;
    expect_k7(data, kFrames);
    for (const std::string& name : written()) fs::remove(dir_.file(name));
  }
}

// Frames extracted as BMPs from a recording whose grid moves by a whole
// cell part way: no screen can say which grid is meant, and the pile is
// refused as the recording is, nothing written.
TEST_F(PickStretchTest, BmpFramesWhoseGridMovesByAWholeCellAreRefused) {
  const std::vector<std::uint8_t> data = transfer_data(5, 7);
  VideoRecordingPlan here;
  here.encoding = VideoEncoding::kFfv1Mkv;
  here.skipped = all_but(5, {1, 2});
  VideoRecordingPlan there = here;
  there.skipped = all_but(5, {3, 4, 5});
  there.placement.left += 640.0 / 40;
  ASSERT_TRUE(record(data, here, "a.mkv").ok);
  ASSERT_TRUE(record(data, there, "b.mkv").ok);
  ffmpeg({"-i", "a.mkv", "-i", "b.mkv", "-filter_complex",
          "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "ffv1",
          "moved.mkv"});
  fs::create_directory(dir_.file("frames"));
  ffmpeg({"-i", "moved.mkv", "frames/f%04d.bmp"});

  for (const char* shots : {"moved.mkv", "frames"}) {
    SCOPED_TRACE(shots);
    const ChildResult p = pick({shots});
    EXPECT_EQ(p.exit_status, 1) << p.out << p.err;
    EXPECT_TRUE(has(p.err,
                    "scantape-pick: the 720 x 576 shots are split between "
                    "two grids a whole cell apart, at x "))
        << p.err;
    EXPECT_TRUE(p.err.ends_with("): set one with --grid; nothing written\n"))
        << p.err;
    EXPECT_EQ(written(), std::vector<std::string>{});
  }
}

// Frame 1 holds 120 zero bytes, shown for 12 frames at the start: the
// search finds no grid on a screen whose rows are all alike, but the grid
// settled on the later frames reads it, in pick as in check.
TEST_F(PickStretchTest, FramesBeforeTheGridIsSettledAreJudgedAtIt) {
  constexpr unsigned kFrames = 4;
  std::vector<std::uint8_t> data = transfer_data(kFrames, 5);
  std::fill(data.begin(), data.begin() + kFramePayload, 0);
  for (const VideoEncoding encoding :
       {VideoEncoding::kFfv1Mkv, VideoEncoding::kX264Mp4}) {
    const std::string name =
        encoding == VideoEncoding::kFfv1Mkv ? "late.mkv" : "late.mp4";
    SCOPED_TRACE(name);
    VideoRecordingPlan plan;
    plan.encoding = encoding;
    const VideoRecording recording = record(data, plan, name);
    ASSERT_TRUE(recording.ok) << recording.error;
    const ChildResult p = pick({name});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_TRUE(has(table_line(p.out, 1),
                    "  " + name + "@" +
                        shot_time_text(recording.showings.front().first_ms) +
                        " "))
        << p.out;
    EXPECT_TRUE(has(table_line(p.out, 1), "   12  ")) << p.out;
    expect_k7(recording.payload, kFrames);
    // scantape-check judges them at the grid settled later too.
    const ChildResult c = run(SCANTAPE_CHECK_PROGRAM, {name});
    // The torn frames do not decode, but every frame is seen.
    EXPECT_EQ(c.exit_status, 0) << c.out;
    EXPECT_EQ(c.out.rfind(name + "@00:00:00.000: decodes as frame 1\n", 0), 0u)
        << c.out;
    EXPECT_TRUE(c.out.ends_with("; frames 1-4 seen, none missing\n")) << c.out;
    for (const std::string& file : written()) fs::remove(dir_.file(file));
  }
}

// Frames before the grid is settled are judged at it by reading the
// recording again, not by holding them: ten seconds of a 720 x 576 x264
// recording whose first screen shows no grid to the search are picked in
// bounded memory, as a recording without them is.
TEST_F(PickStretchTest, FramesBeforeTheGridIsSettledCostNoMemoryToJudgeAgain) {
#ifdef SCANTAPE_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, whose memory is its own";
#endif
  constexpr unsigned kFrames = 3;
  std::vector<std::uint8_t> data = transfer_data(kFrames, 21);
  VideoRecordingPlan plan;
  plan.hold = 250;
  long peak_kib[2] = {};
  for (int late = 0; late < 2; ++late) {
    SCOPED_TRACE(late);
    if (late == 1) std::fill(data.begin(), data.begin() + kFramePayload, 0);
    const std::string name = late == 1 ? "late.mp4" : "early.mp4";
    const VideoRecording recording = record(data, plan, name);
    ASSERT_TRUE(recording.ok) << recording.error;
    // On four judging threads, as the video benchmark runs it.
    const ChildResult p = pick({"-j", "4", name});
    ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
    EXPECT_TRUE(has(table_line(p.out, 1), "  250  ")) << p.out;
    expect_k7(recording.payload, kFrames);
    for (const std::string& file : written()) fs::remove(dir_.file(file));
    peak_kib[late] = p.max_rss_kib;
  }
  RecordProperty("peak_rss_kib", std::to_string(peak_kib[0]));
  RecordProperty("peak_rss_kib_late_grid", std::to_string(peak_kib[1]));
  // Under wine the process holds wine's own libraries too: there only the
  // growth is held.
  if (!kWindowsConsole) {
    EXPECT_LT(peak_kib[1], 64 * 1024)
        << peak_kib[0] << " KiB at once, " << peak_kib[1] << " KiB late";
  }
  EXPECT_LT(peak_kib[1], peak_kib[0] + 16 * 1024)
      << peak_kib[0] << " KiB at once, " << peak_kib[1] << " KiB late";
}

// A tear just above the control block shows the whole payload of the next
// frame (or of the one before) over this frame's control block; with
// neighbours of equal sums it decodes as this frame. However many such
// shots there are, the frame is ambiguous, named with why, and nothing is
// written. Neighbours that truly hold the same bytes still pass.
TEST_F(PickStretchTest, ATearAboveTheControlBlockNeverWinsByVotes) {
  constexpr unsigned kFrames = 6;
  // Frames 4 and 5 hold the same bytes in another order: equal sums.
  std::vector<std::uint8_t> data = transfer_data(kFrames, 9);
  data.resize(kFrames * kFramePayload, 0);
  const auto frame_bytes = [&data](unsigned n) {
    return data.data() + (n - 1) * kFramePayload;
  };
  std::reverse_copy(frame_bytes(4), frame_bytes(4) + kFramePayload,
                    frame_bytes(5));
  ASSERT_NE(std::vector<std::uint8_t>(frame_bytes(4), frame_bytes(5)),
            std::vector<std::uint8_t>(frame_bytes(5), frame_bytes(6)));
  struct TearCase {
    const char* name;
    // The frame whose control block the tear shows, and the neighbour
    // whose payload it shows over it.
    unsigned frame;
    unsigned neighbour;
  };
  const TearCase cases[] = {
      {"next over this", 4, 5},
      {"previous over this", 5, 4},
  };
  for (const TearCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(dir_.file(c.name));
    const std::string folder = std::string(c.name) + "/";
    unsigned shot = 0;
    const auto next_name = [&] {
      return folder + numbered_name("s", ++shot, 3);
    };
    for (unsigned n = 1; n <= kFrames; ++n) {
      const Screen own =
          frame_screen(frame_bytes(n), static_cast<std::uint8_t>(n));
      // The tears come where the screen changes: 6 of them against 3
      // shots of the frame at rest.
      const bool torn = n == c.frame;
      for (unsigned k = 0; k < 3; ++k) write_screen(own, next_name());
      if (torn)
        for (unsigned k = 0; k < 6; ++k)
          write_screen(
              frame_screen(frame_bytes(c.neighbour),
                           control_block(frame_bytes(c.frame),
                                         static_cast<std::uint8_t>(c.frame))),
              next_name());
    }
    const ChildResult p = pick({c.name});
    EXPECT_EQ(p.exit_status, 1) << p.out << p.err;
    EXPECT_TRUE(has(p.err, "scantape-pick: frame " + std::to_string(c.frame) +
                               " is ambiguous: of its 2 payloads, one is "
                               "exactly frame " +
                               std::to_string(c.neighbour) +
                               "'s, as a screen torn just above the control "
                               "block shows"))
        << p.err;
    EXPECT_TRUE(has(p.err, "(" + folder + "s")) << p.err;
    EXPECT_TRUE(p.err.ends_with(
        "scantape-pick: the series is not complete: nothing written\n"))
        << p.err;
    EXPECT_EQ(written(), std::vector<std::string>{});
  }

  // Frames 4 and 5 with the very same bytes: one payload each, a series.
  std::copy(frame_bytes(4), frame_bytes(4) + kFramePayload, frame_bytes(5));
  fs::create_directory(dir_.file("equal"));
  for (unsigned n = 1; n <= kFrames; ++n)
    for (unsigned k = 0; k < 3; ++k)
      write_screen(frame_screen(frame_bytes(n), static_cast<std::uint8_t>(n)),
                   "equal/" + numbered_name("s", 3 * n + k, 3));
  const ChildResult p = pick({"equal"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_EQ(p.err, "");
  expect_k7(data, kFrames);
}

// 576i as a USB grabber stores it: woven MJPEG frames with no interlace
// flag, each screen shown in one field only. Every frame that does not
// decode whole is judged by its fields, and the series is whole.
TEST_F(PickStretchTest, WovenFramesWithNoInterlaceFlagAreJudgedByTheirFields) {
  constexpr unsigned kFrames = 5;
  const std::vector<std::uint8_t> data = transfer_data(kFrames, 13);
  VideoRecordingPlan plan;
  plan.encoding = VideoEncoding::kMjpegAvi;
  plan.interlaced = true;
  plan.hold = 1;
  plan.torn = 1;
  const VideoRecording recording = record(data, plan, "woven.avi");
  ASSERT_TRUE(recording.ok) << recording.error;
  const ChildResult p = pick({"woven.avi"});
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  EXPECT_EQ(p.err, "");
  for (unsigned n = 1; n <= kFrames; ++n)
    EXPECT_TRUE(has(table_line(p.out, n), "  woven.avi@00:00:")) << p.out;
  EXPECT_TRUE(has(p.out, "/top ") || has(p.out, "/bottom ")) << p.out;
  expect_k7(recording.payload, kFrames);
}

}  // namespace
