// Runs the built scantape-pick as a user would, on painted screen
// recordings, then checks standard output, standard error, the exit status,
// the series written (and that nothing is written when it must not be),
// and finally scantape itself on the series.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "companion/grid_text.h"
#include "companion/version_text.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/k7_parser.h"
#include "tests/support/picture_files.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_child.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage =
    "Usage: scantape-pick [-o PREFIX] [-d DIGITS] [-f] [--copy] [-j JOBS] "
    "[--k7 NAME --load ADDR --exec ADDR] [--frames N] SHOT...\n";
const std::string kKeyHint =
    "then a K7 file name and the load and exec addresses, such as: prog 8192 "
    "8192\n";

std::string shot_name(unsigned number) {
  return numbered_name("shots/shot", number, 5);
}

const WindowsSkip kWindowsSkips[] = {
    {"AWriteThatFailsPartWayLeavesNoSeriesFile",
     "a file-size limit on the run would also reach the wine server it may "
     "start, which then fails"},
    {"ProgressLineOnATerminal",
     "wine does not give a Windows program the terminal as its console"},
    {"ControlCharactersInNamesAreShownEscaped",
     "Windows file names cannot hold control characters"},
};

class PickTest : public testing::Test {
 protected:
  void SetUp() override {
    skip_listed_on_windows(kWindowsSkips);
    fs::create_directory(dir_.file("shots"));
  }

  int record(const Bytes& data, const RecordingPlan& plan) {
    const int shots = paint_recording(data, dir_.file("shots/shot"), plan);
    EXPECT_GT(shots, 0);
    return shots;
  }

  ChildRun child(std::vector<std::string> arguments) {
    ChildRun run;
    run.program = SCANTAPE_PICK_PROGRAM;
    run.arguments = std::move(arguments);
    run.working_dir = dir_.path();
    run.timeout_seconds = 30;
    return run;
  }

  ChildResult pick(std::vector<std::string> arguments, long size_limit = -1) {
    ChildRun run = child(std::move(arguments));
    run.file_size_limit = size_limit;
    ChildResult result;
    EXPECT_TRUE(run_child(run, result));
    accept_console_line_ends(result);
    accept_windows_separators(result);
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  // The files in the working directory, other than the shots.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename() != "shots")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> series(unsigned frames,
                                  const std::string& prefix = "cap") {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= frames; ++n)
      names.push_back(numbered_name(prefix, n, 3));
    return names;
  }

  // Paints |votes| shots of frame |frame| carrying |payload| (120 bytes),
  // numbered from |number| on.
  void paint_shots(const Bytes& payload, std::uint8_t frame, unsigned number,
                   unsigned votes) {
    for (unsigned v = 0; v < votes; ++v)
      ASSERT_TRUE(
          write_file(dir_.file(shot_name(number + v)),
                     capture_bytes(frame_screen(payload.data(), frame))));
  }

  Bytes file(const std::string& name) {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

  // The shot of |screen| as |chain| records it, as a file of its kind.
  Bytes chain_shot(const Screen& screen, const struct Chain& chain);

  // Records |frames| frames of |data| through |chain|: |votes| shots of
  // each, the first frame's redrawn over the second's top 12 rows between
  // them; returns the shots' names.
  std::vector<std::string> record_chain(const Bytes& data, unsigned frames,
                                        const Chain& chain, unsigned votes);

  // scantape on the series cap001.bmp ...: the K7 file must hold |data|
  // padded to whole frames.
  void expect_k7(const Bytes& data, unsigned frames) {
    ChildRun transfer;
    transfer.program = SCANTAPE_PROGRAM;
    transfer.working_dir = dir_.path();
    transfer.input = "cap 3 " + std::to_string(frames) + " prog 8192 8192\n";
    ChildResult t;
    ASSERT_TRUE(run_child(transfer, t));
    accept_console_line_ends(t);
    EXPECT_EQ(t.exit_status, 0) << t.err;
    Bytes padded = data;
    padded.resize(frames * 120, 0);
    const ParsedK7 k7 = parse_k7(file("prog.k7"));
    EXPECT_TRUE(k7.well_formed);
    EXPECT_EQ(k7.image, expected_load_image(padded, 8192, 8192));
  }

  ScratchDir dir_;
};

// A capture chain: the frame it records, where the sender's screen lands
// in it, how it is smeared, and the file it saves.
enum class ShotFile { kBmp24, kBmp32TopDown, kPng, kJpeg };

struct Chain {
  const char* name;
  int width, height;
  ScreenPlacement placement;
  Resampling resampling = Resampling::kBilinear;
  double blur = 0;
  double noise = 0;
  ShotFile file = ShotFile::kBmp24;
  Rgb border = kPaintBorder;
  // The extension of the shots' names.
  const char* extension = ".bmp";
};

Bytes PickTest::chain_shot(const Screen& screen, const Chain& chain) {
  Screen bordered = screen;
  bordered.border = chain.border;
  SimulatedFrame frame = render_screen(bordered, chain.width, chain.height,
                                       chain.placement, chain.resampling);
  if (chain.blur > 0) blur_frame(frame, chain.blur);
  if (chain.noise > 0) add_noise(frame, chain.noise, 5);
  switch (chain.file) {
    case ShotFile::kBmp24:
      return bmp_file(frame, BmpStyle{});
    case ShotFile::kBmp32TopDown:
      return bmp_file(frame, BmpStyle{32, true, false});
    case ShotFile::kPng:
      return png_file(frame);
    case ShotFile::kJpeg:
      return jpeg_file(frame, 90);
  }
  return {};
}

std::vector<std::string> PickTest::record_chain(const Bytes& data,
                                                unsigned frames,
                                                const Chain& chain,
                                                unsigned votes) {
  std::vector<std::string> names;
  unsigned number = 1;
  Bytes padded = data;
  padded.resize(frames * 120, 0);
  std::vector<Screen> screens;
  for (unsigned f = 0; f < frames; ++f)
    screens.push_back(frame_screen(padded.data() + f * 120,
                                   static_cast<std::uint8_t>(f + 1)));
  for (unsigned f = 0; f < frames; ++f) {
    std::vector<Screen> shots(votes, screens[f]);
    if (f + 1 < frames)
      shots.push_back(drawn_over(screens[f], screens[f + 1], 12));
    for (const Screen& screen : shots) {
      const std::string name =
          numbered_name("shots/shot", number++, 5) + chain.extension;
      const Bytes bytes = chain_shot(screen, chain);
      EXPECT_FALSE(bytes.empty()) << chain.name;
      EXPECT_TRUE(write_file(dir_.file(name), bytes)) << name;
      names.push_back(name);
    }
  }
  return names;
}

TEST_F(PickTest, CleanRecordingGivesTheSeriesThatScantapeTurnsIntoTheData) {
  const Bytes data = random_bytes(4 * 120 - 17, 21);
  RecordingPlan plan;
  plan.shots_per_frame = 3;
  plan.transition_rows = {8, 16, 24};
  plan.noise = 20;
  EXPECT_EQ(record(data, plan), 4 * 3 + 3 * 3);

  const ChildResult r = pick({"shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing on standard error when it is no terminal";
  EXPECT_EQ(r.out,
            "Judged 21 shots: 12 counted, 9 do not decode (screens being "
            "redrawn, or damaged)\n"
            "frame  shots  winner               outvoted\n"
            "    1      3  shots/shot00001.bmp         0\n"
            "    2      3  shots/shot00007.bmp         0\n"
            "    3      3  shots/shot00013.bmp         0\n"
            "    4      3  shots/shot00019.bmp         0\n"
            "Wrote cap001.bmp to cap004.bmp: 4 hard links\n"
            "Frames above 4, if the sender sent any, cannot be seen in the "
            "shots.\n"
            "the recording ends while frame 4 is on screen: frames after 4, "
            "if any, are not in it\n"
            "scantape answers: cap 3 4\n" +
                kKeyHint);
  EXPECT_EQ(written(), series(4));
  EXPECT_TRUE(fs::equivalent(dir_.file("cap002.bmp"), dir_.file(shot_name(7))));

  ChildRun transfer;
  transfer.program = SCANTAPE_PROGRAM;
  transfer.working_dir = dir_.path();
  transfer.input = "cap 3 4 prog 8192 8192\n";
  ChildResult t;
  ASSERT_TRUE(run_child(transfer, t));
  accept_console_line_ends(t);
  EXPECT_EQ(t.exit_status, 0) << t.err;
  Bytes padded = data;
  padded.resize(4 * 120, 0);
  const ParsedK7 k7 = parse_k7(file("prog.k7"));
  EXPECT_TRUE(k7.well_formed);
  EXPECT_EQ(k7.image, expected_load_image(padded, 8192, 8192));
}

TEST_F(PickTest, ALostFrameIsNamedWithTheShotsAroundItAndNothingIsWritten) {
  RecordingPlan plan;
  plan.shots_per_frame = 2;
  plan.transition_rows = {12};
  plan.lost_frames = {3, 4};
  // Frames 1, 2: shots 1-6; 5: shots 7-9; 6: shots 10-11.
  EXPECT_EQ(record(random_bytes(6 * 120, 4), plan), 11);
  const ChildResult r = pick({"-o", "out", "shots"});
  EXPECT_EQ(r.exit_status, 1);
  for (unsigned frame : {3u, 4u})
    EXPECT_NE(r.err.find("scantape-pick: frame " + std::to_string(frame) +
                         " is missing: no shot of it after " + shot_name(5) +
                         " (the last of frame 2) and before " + shot_name(7) +
                         " (the first of frame 5)\n"),
              std::string::npos)
        << r.err;
  EXPECT_NE(r.err.find("the series is not complete: nothing written\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("scantape answers"), std::string::npos);
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// A change of screen caught after its first row was drawn passes the sum
// check when the new row adds up to the old one: it is frame 1 with a
// wrong payload. It loses to the true screen seen more often, and a tie
// is never guessed.
TEST_F(PickTest, AFalseScreenThatPassesTheSumIsOutvotedOrMakesATie) {
  Bytes data = random_bytes(2 * 120, 9);
  for (std::size_t i = 0; i < 5; ++i) data[120 + i] = data[4 - i];
  ASSERT_NE(data[0], data[4]);
  RecordingPlan plan;
  plan.transition_rows = {1};

  plan.shots_per_frame = 2;
  record(data, plan);
  ChildResult r = pick({"shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("Judged 5 shots: 5 counted\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    1      3  shots/shot00001.bmp         1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    2      2  shots/shot00004.bmp         0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(file("cap001.bmp"), file(shot_name(1)));

  fs::remove_all(dir_.file("shots"));
  fs::create_directory(dir_.file("shots"));
  for (const std::string& name : series(2)) fs::remove(dir_.file(name));
  plan.shots_per_frame = 1;
  // Frame 2 lost: the false screen's top row is of no screen in the shots,
  // so nothing tells it from the true one (with frame 2 seen, it is a
  // splice and loses; see TornScreensNeverWinAtAnyRowOrRedrawSpeed).
  plan.lost_frames = {2};
  record(data, plan);
  r = pick({"shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "scantape-pick: frame 1 is ambiguous: 2 payloads are each in 1 "
            "shot: (" +
                shot_name(1) + ") against (" + shot_name(2) +
                ")\n"
                "scantape-pick: the series is not complete: nothing written\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// The sender redraws from the top down, so a screen torn at a grid row
// shows the next frame's rows above the tear over this frame's rows and
// control block. With neighbouring frames whose rows hold the same bytes
// in another order, every tear passes the sum check and reads as this
// frame with a payload no frame had. Such splices never win, however
// many of them a slow redraw leaves.
TEST_F(PickTest, TornScreensNeverWinAtAnyRowOrRedrawSpeed) {
  Bytes data = random_bytes(3 * 120, 31);
  for (std::size_t row = 0; row < 24; ++row)
    for (std::size_t i = 0; i < 5; ++i) {
      data[120 + row * 5 + i] = data[row * 5 + 4 - i];
      data[240 + row * 5 + i] = data[row * 5 + (i + 1) % 5];
    }
  for (int tear = 1; tear <= 23; ++tear) {
    for (unsigned per_step : {5u, 1u}) {
      SCOPED_TRACE("torn below grid row " + std::to_string(tear - 1) + ", " +
                   std::to_string(per_step) + " torn shots a change");
      fs::remove_all(dir_.file("shots"));
      fs::create_directories(dir_.file("shots"));
      fs::create_directory(dir_.file("shots"));
      for (const std::string& name : series(3)) fs::remove(dir_.file(name));
      RecordingPlan plan;
      plan.shots_per_frame = 3;
      plan.transition_rows = {tear};
      plan.shots_per_step = per_step;
      record(data, plan);
      const ChildResult r = pick({"shots"});
      ASSERT_EQ(r.exit_status, 0) << r.err << r.out;
      const unsigned spacing = 3 + per_step;
      EXPECT_NE(r.out.find("Judged " + std::to_string(9 + 2 * per_step) +
                           " shots: " + std::to_string(9 + 2 * per_step) +
                           " counted\n"),
                std::string::npos)
          << r.out;
      for (unsigned frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(file(numbered_name("cap", frame + 1, 3)) ==
                    file(shot_name(1 + frame * spacing)))
            << "frame " << frame + 1 << "\n"
            << r.out;
    }
  }
}

// An ambiguous frame says why, and names at most three payloads, each
// with at most three shots.
TEST_F(PickTest, AnAmbiguousFrameSaysWhyAndNamesOnlyTheFirstFew) {
  for (unsigned i = 0; i < 5; ++i)
    paint_shots(random_bytes(120, 50 + i), 1, 1 + i, 1);
  ChildResult r = pick({"shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "scantape-pick: frame 1 is ambiguous: 5 payloads are each in 1 "
            "shot: (" +
                shot_name(1) + ") against (" + shot_name(2) + ") against (" +
                shot_name(3) +
                ") and 2 more payloads\n"
                "scantape-pick: the series is not complete: nothing written\n");

  // Frame 1 has two payloads, each a splice of the other: 3 rows of one
  // payload of frame 2 over |base|, and 5 rows of the other over |base|,
  // which holds rows 3 and 4 of that other.
  fs::remove_all(dir_.file("shots"));
  fs::create_directory(dir_.file("shots"));
  const Bytes next_a = random_bytes(120, 60), next_b = random_bytes(120, 61);
  Bytes base = random_bytes(120, 62);
  std::copy(next_b.begin() + 15, next_b.begin() + 25, base.begin() + 15);
  Bytes p = base, q = base;
  std::copy(next_a.begin(), next_a.begin() + 15, p.begin());
  std::copy(next_b.begin(), next_b.begin() + 25, q.begin());
  paint_shots(p, 1, 1, 3);
  paint_shots(q, 1, 4, 2);
  paint_shots(next_a, 2, 6, 2);
  paint_shots(next_b, 2, 8, 2);
  r = pick({"shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "scantape-pick: frame 1 is ambiguous: each of its 2 payloads is "
            "the top rows of one screen over the rest of another, as a screen "
            "caught while redrawn shows: (" +
                shot_name(1) + ", " + shot_name(2) + ", " + shot_name(3) +
                ") against (" + shot_name(4) + ", " + shot_name(5) +
                ")\n"
                "scantape-pick: frame 2 is ambiguous: 2 payloads are each in 2 "
                "shots: (" +
                shot_name(6) + ", " + shot_name(7) + ") against (" +
                shot_name(8) + ", " + shot_name(9) +
                ")\n"
                "scantape-pick: the series is not complete: nothing written\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// Every file votes once, however it is reached: the same path spelt
// otherwise, a symbolic link to its folder, a hard link left by an earlier
// run. A tie that must be refused stays refused.
TEST_F(PickTest, OneFileOneVoteHoweverItIsNamed) {
  Bytes data = random_bytes(2 * 120, 9);
  for (std::size_t i = 0; i < 5; ++i) data[120 + i] = data[4 - i];
  RecordingPlan plan;
  plan.transition_rows = {1};
  plan.shots_per_frame = 1;
  plan.lost_frames = {2};
  record(data, plan);
  fs::create_directory_symlink("shots", dir_.file("alias"));
  struct Case {
    std::vector<std::string> arguments;
    std::string old_link;
    std::string same_file_line;
  };
  const Case cases[] = {
      {{"shots",
        "../" + fs::path(dir_.path()).filename().string() + "/" + shot_name(2)},
       "",
       "1 name is the same file as another shot, counted once\n"},
      {{"shots", "alias"},
       "",
       "2 names are the same file as another shot, counted once\n"},
      {{"shots"},
       "shots/old001.bmp",
       "1 name is the same file as another shot, counted once\n"},
      {{"shots/", "./shots//" + fs::path(shot_name(2)).filename().string()},
       "",
       "1 name is the same file as another shot, counted once\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    if (!c.old_link.empty())
      fs::create_hard_link(dir_.file(shot_name(2)), dir_.file(c.old_link));
    const ChildResult r = pick(c.arguments);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_NE(r.out.find("Judged 2 shots: 2 counted\n" + c.same_file_line),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("scantape-pick: frame 1 is ambiguous: 2 payloads "
                         "are each in 1 shot: ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(written(), std::vector<std::string>{"alias"});
    if (!c.old_link.empty()) fs::remove(dir_.file(c.old_link));
  }
}

// Names come from outside: every report line shows them escaped, so that
// no escape sequence reaches the terminal and no line end forges a line.
// A prefix that scantape's answers cannot carry as typed is not printed as
// an answer.
TEST_F(PickTest, ControlCharactersInNamesAreShownEscaped) {
  const Bytes data = random_bytes(2 * 120, 41);
  RecordingPlan plan;
  plan.shots_per_frame = 2;
  record(data, plan);
  const std::string odd = "shots/shot00001\x1b]0;owned\x07.bmp";
  fs::rename(dir_.file(shot_name(1)), dir_.file(odd));
  ASSERT_TRUE(write_file(dir_.file("shots/junk\x1b[2J.bmp"), {1, 2, 3}));
  const std::string gone = "gone\nline.bmp";

  ChildResult r = pick({"-o",
                        "c\x1b"
                        "ap",
                        "shots", gone});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const std::string* text : {&r.out, &r.err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
    EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    EXPECT_EQ(text->find("gone\n"), std::string::npos) << *text;
  }
  EXPECT_NE(r.out.find("    1      2  shots/shot00001\\e]0;owned\\x07.bmp  "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Not captures: shots/junk\\e[2J.bmp ("),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("scantape-pick: cannot be read: gone\\nline.bmp ("),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Wrote c\\eap001.bmp to c\\eap002.bmp: 2 hard links\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("scantape answers cannot be typed: the series names "
                       "hold control characters; rename the series files "
                       "first, then answer scantape with their new prefix, 3 "
                       "and 2\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("scantape answers:"), std::string::npos) << r.out;
  EXPECT_TRUE(
      fs::exists(dir_.file("c\x1b"
                           "ap002.bmp")));

  // Run again, the series it wrote is in the way, and is named escaped.
  r = pick({"-o",
            "c\x1b"
            "ap",
            "shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("c\\eap001.bmp"), std::string::npos) << r.err;
}

TEST_F(PickTest, JunkAmongTheShotsIsCountedAndNamedAndNeverStopsTheRun) {
  const Bytes data = random_bytes(2 * 120, 2);
  RecordingPlan plan;
  plan.shots_per_frame = 1;
  plan.transition_rows = {};
  record(data, plan);
  ASSERT_TRUE(write_file(dir_.file("shots/a-empty.bmp"), {}));
  ASSERT_TRUE(
      write_file(dir_.file("shots/b-picture.bmp"),
                 {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0}));
  Bytes small = capture_bytes(Screen());
  put_le32(small, 22, 240);
  ASSERT_TRUE(write_file(dir_.file("shots/c-small.bmp"), small));
  Bytes cut = file(shot_name(1));
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(write_file(dir_.file("shots/d-cut.bmp"), cut));
  fs::create_directory(dir_.file("shots/e-folder.bmp"));
  ASSERT_TRUE(write_file(dir_.file("shots/e-folder.bmp/shot00003.bmp"), cut));
  ASSERT_TRUE(write_file(dir_.file("shots/notes.txt"), {'h', 'i'}));

  const ChildResult r = pick({"shots", "gone.bmp"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err,
            "scantape-pick: cannot be read: gone.bmp (No such file or "
            "directory)\n");
  EXPECT_EQ(r.out.substr(0, r.out.find("frame ")),
            "Judged 7 shots: 2 counted, 4 not captures, 1 cannot be read\n"
            "Not captures: shots/a-empty.bmp (empty), shots/b-picture.bmp (a "
            "PNG file), shots/c-small.bmp (height is 240, a capture has 480) "
            "and 1 more\n");
  EXPECT_NE(r.out.find("scantape answers: cap 3 2\n"), std::string::npos);
  EXPECT_EQ(written(), series(2));

  // A pile with no shot that counts.
  for (const std::string& name : series(2)) fs::remove(dir_.file(name));
  const ChildResult none = pick({"shots/a-empty.bmp", "shots/d-cut.bmp"});
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(none.out, "Judged 2 shots: 0 counted, 2 not captures\n");
  EXPECT_EQ(none.err,
            "scantape-pick: not captures: shots/a-empty.bmp (empty), "
            "shots/d-cut.bmp (cut short: 460827 bytes of 921654)\n"
            "scantape-pick: no shot is a capture that decodes: "
            "nothing written\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
}

TEST_F(PickTest, AnExistingSeriesFileNeedsForceAndAShotIsNeverASeriesFile) {
  record(random_bytes(2 * 120, 3), RecordingPlan());
  ASSERT_TRUE(write_file(dir_.file("cap002.bmp"), {1, 2, 3}));
  ChildResult r = pick({"shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "scantape-pick: cap002.bmp already exists; give -f to "
            "replace them\n");
  EXPECT_EQ(file("cap002.bmp"), (Bytes{1, 2, 3}));
  EXPECT_EQ(written(), std::vector<std::string>{"cap002.bmp"});

  // With -f the old file is replaced, and a file it was linked to is kept.
  fs::create_hard_link(dir_.file("cap002.bmp"), dir_.file("kept"));
  r = pick({"-f", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(file("cap002.bmp"), file(shot_name(6)));
  EXPECT_EQ(file("kept"), (Bytes{1, 2, 3}));

  // A series name that is one of the shots, by name or as the same file.
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"-f", "-o", "shots/shot", "-d", "5", "shots"},
       "the series name shots/shot00001.bmp is the shot shots/shot00001.bmp"},
      {{"-f", "-o", "./shots/../shots/shot0", "-d", "4", shot_name(3)},
       "the series name ./shots/../shots/shot00003.bmp is the shot " +
           shot_name(3)},
      {{"-f", "shots"},
       "the series file cap001.bmp is the same file as the shot " +
           shot_name(1)},
  };
  for (const Case& c : cases) {
    const Bytes before = file(shot_name(1));
    r = pick(c.arguments);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("scantape-pick: " + c.error, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file(shot_name(1)), before);
    EXPECT_TRUE(
        fs::equivalent(dir_.file("cap001.bmp"), dir_.file(shot_name(1))));
  }
}

TEST_F(PickTest, AWriteThatFailsPartWayLeavesNoSeriesFile) {
  RecordingPlan plan;
  plan.shots_per_frame = 1;
  plan.transition_rows = {};
  record(random_bytes(3 * 120, 6), plan);
  // Bytes after the pixel data are allowed, and a copy holds the capture's
  // bytes only: the third shot is longer than the file-size limit, yet a
  // copy of it fits, so the limit is below a capture and the first copy
  // fails.
  Bytes longer = file(shot_name(3));
  longer.resize(longer.size() + 5000, 0);
  ASSERT_TRUE(write_file(dir_.file(shot_name(3)), longer));
  const long limit = static_cast<long>(kCaptureFileBytes - 1000);
  const ChildResult r = pick({"--copy", "shots"}, limit);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "scantape-pick: cannot write cap001.bmp: File too large; "
            "no series file left\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
  EXPECT_EQ(file(shot_name(3)), longer);

  const ChildResult links = pick({"shots"}, limit);
  EXPECT_EQ(links.exit_status, 0) << "hard links are never limited in size";
  EXPECT_EQ(written(), series(3));
}

TEST_F(PickTest, UsageErrorsHelpAndVersion) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  const Case cases[] = {
      {{}, "scantape-pick: SHOT is required\n"},
      {{"-d", "300", "shots"},
       "scantape-pick: --digits: Value 300 not in range 0 to 255\n"},
      {{"-o", "my cap", "shots"}, "scantape-pick: -o PREFIX must be one word"},
      {{"--bogus", "shots"},
       "scantape-pick: The following argument was not expected: --bogus\n"},
  };
  for (const Case& c : cases) {
    const ChildResult r = pick(c.arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
    const std::string tail =
        kUsage + "Try 'scantape-pick --help' for more information.\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  }
  const ChildResult help = pick({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0u);
  EXPECT_NE(help.out.find("--copy"), std::string::npos);
  const ChildResult version = pick({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("scantape-pick ") + SCANTAPE_VERSION +
                             "\n" + kCopyrightLines + "\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// A value given on the command line is echoed with its control
// characters escaped, as in every report line: a raw escape sequence or
// carriage return would clear the terminal or forge the line.
TEST_F(PickTest, EchoedValuesShowControlCharactersEscaped) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--grid", "1,2\x1b[2J\r", "shots"},
       "scantape-pick: --grid needs X,Y,W,H, four numbers with W and H above "
       "0: '1,2\\e[2J\\r'\n"},
      {{"-o", "cap\t\x1b]0;owned\x07", "shots"},
       "scantape-pick: -o PREFIX must be one word, without blanks, since "
       "scantape reads it as one answer: 'cap\\t\\e]0;owned\\x07'\n"},
      {{"-j", "4\x1b[2J", "shots"}, "scantape-pick: --jobs: Value 4\\e[2J "},
      {{"--bogus\r\\", "shots"},
       std::string("scantape-pick: The following argument was not expected: "
                   "--bogus\\r") +
           (kWindowsConsole ? "\\" : "\\\\") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const ChildResult r = pick(c.arguments);
    // The Windows suites read each backslash printed as a slash.
    std::string first_line = c.first_line;
    if (kWindowsConsole)
      std::replace(first_line.begin(), first_line.end(), '\\', '/');
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(first_line, 0), 0u) << r.err;
    EXPECT_EQ(std::count_if(r.err.begin(), r.err.end(),
                            [](char ch) {
                              const auto byte = static_cast<unsigned char>(ch);
                              return ch != '\n' &&
                                     (byte < 0x20 || byte == 0x7F);
                            }),
              0)
        << r.err;
  }
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// scantape-check and scantape-pick judge with the same code: the shots
// that pick counts as each frame are those check says decode as it.
TEST_F(PickTest, CountsWhatScantapeCheckSaysDecodes) {
  Bytes data = random_bytes(3 * 120, 12);
  // Frame 2's first row adds up to frame 1's: the change from 1 to 2 caught
  // after one row passes as frame 1.
  for (std::size_t i = 0; i < 5; ++i) data[120 + i] = data[4 - i];
  RecordingPlan plan;
  plan.shots_per_frame = 2;
  plan.transition_rows = {1, 12};
  plan.noise = 25;
  const int shots = record(data, plan);
  Bytes damaged = file(shot_name(1));
  for (int x = 100; x < 300; ++x)
    set_capture_pixel(damaged, x, 100, kPaintBorder);
  ASSERT_TRUE(write_file(dir_.file("shots/x-damaged.bmp"), damaged));
  const Bytes payload = random_bytes(120, 13);
  ASSERT_TRUE(write_file(dir_.file("shots/x-frame0.bmp"),
                         capture_bytes(frame_screen(payload.data(), 0))));
  ASSERT_TRUE(write_file(dir_.file("shots/x-frame2.bmp"),
                         capture_bytes(frame_screen(payload.data(), 2))));
  ASSERT_TRUE(write_file(dir_.file("shots/x-empty.bmp"), {}));

  const ChildResult picked = pick({"shots"});
  ASSERT_EQ(picked.exit_status, 0) << picked.err;
  ChildRun check;
  check.program = SCANTAPE_CHECK_PROGRAM;
  check.working_dir = dir_.path();
  for (int i = 1; i <= shots; ++i)
    check.arguments.push_back(shot_name(static_cast<unsigned>(i)));
  for (const char* extra : {"damaged", "frame0", "frame2", "empty"})
    check.arguments.push_back(std::string("shots/x-") + extra + ".bmp");
  ChildResult checked;
  ASSERT_TRUE(run_child(check, checked));
  accept_console_line_ends(checked);
  EXPECT_EQ(checked.exit_status, 1) << "some shots do not decode";

  // Shots that decode as each frame, by scantape-check's verdict lines.
  std::vector<int> decoding(4, 0);
  int total = 0;
  for (const std::string& shot : check.arguments) {
    const std::string verdict = shot + ": decodes as frame ";
    const std::size_t at = checked.out.find("\n" + verdict);
    const bool first = checked.out.rfind(verdict, 0) == 0;
    if (at == std::string::npos && !first) continue;
    const std::size_t number = (first ? 0 : at + 1) + verdict.size();
    const int frame = std::stoi(checked.out.substr(number, 3));
    ASSERT_GE(frame, 1);
    ASSERT_LE(frame, 3);
    ++decoding[static_cast<std::size_t>(frame)];
    ++total;
  }
  // 2 shots of each frame, the fooled change and x-frame2.
  EXPECT_EQ(total, 2 * 3 + 1 + 1);
  EXPECT_NE(picked.out.find("Judged " + std::to_string(shots + 4) +
                            " shots: " + std::to_string(total) + " counted"),
            std::string::npos)
      << picked.out;
  for (int frame = 1; frame <= 3; ++frame) {
    std::string row =
        "    " + std::to_string(frame) + "      " +
        std::to_string(decoding[static_cast<std::size_t>(frame)]) + "  ";
    EXPECT_NE(picked.out.find("\n" + row), std::string::npos) << row << "\n"
                                                              << picked.out;
  }
}

// On a terminal, the progress line is redrawn in place on standard error
// and cleared at the end; the report still goes to standard output.
TEST_F(PickTest, ProgressLineOnATerminal) {
  RecordingPlan plan;
  plan.shots_per_frame = 2;
  plan.transition_rows = {5};
  EXPECT_EQ(record(random_bytes(3 * 120, 8), plan), 8);
  ChildResult r;
  ASSERT_TRUE(run_child_on_terminal(child({"-j", "2", "shots"}), r));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("\r0/8 shots, no frame found from 1 on yet", 0), 0u)
      << r.err;
  const std::string last = "\r8/8 shots, frames 1-3 found";
  const std::size_t at = r.err.rfind(last);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string rest = r.err.substr(at + last.size());
  // Blanks over the end of a longer earlier line, then the line wiped.
  EXPECT_EQ(rest.find_first_not_of(" "), rest.find('\r')) << rest;
  EXPECT_EQ(rest.substr(rest.find('\r')), "\r" + std::string(39, ' ') + "\r");
  EXPECT_EQ(r.err.find('\n'), std::string::npos);
  EXPECT_NE(r.out.find("scantape answers: cap 3 3\n"), std::string::npos);
}

}  // namespace

namespace {

// Every chain's shots go through scantape-pick, which finds the grid,
// prints where it lies and writes rectified captures, then through
// scantape, to the K7 of the data.
TEST_F(PickTest, EveryCaptureChainGivesTheSeriesThatScantapeTurnsIntoTheData) {
  const Chain chains[] = {
      {"PAL grabber 720 x 576",
       720,
       576,
       {90, 88, 540, 400},
       Resampling::kBilinear,
       0.7,
       3},
      {"PAL grabber 768 x 576",
       768,
       576,
       {89, 88, 590, 400},
       Resampling::kBilinear,
       0.7,
       3,
       ShotFile::kBmp32TopDown},
      {"whole PAL frame scaled to 640 x 480",
       640,
       480,
       {80, 73.3, 480, 333.3},
       Resampling::kBilinear,
       0.5,
       2},
      {"1280 x 720 pillarboxed",
       1280,
       720,
       {280, 110, 720, 500},
       Resampling::kBilinear,
       0.8,
       2,
       ShotFile::kPng,
       kPaintBorder,
       ".png"},
      {"1920 x 1080 pillarboxed",
       1920,
       1080,
       {420, 165, 1080, 750},
       Resampling::kBilinear,
       1,
       2,
       ShotFile::kJpeg,
       kPaintBorder,
       ".jpg"},
      {"emulator 1x with a border",
       384,
       264,
       {32, 32, 320, 200},
       Resampling::kNearest},
      {"emulator 2x with a black border",
       768,
       528,
       {64, 64, 640, 400},
       Resampling::kNearest,
       0,
       0,
       ShotFile::kPng,
       Rgb{0, 0, 0},
       ".PNG"},
      {"640 x 480 with 2 % timing error",
       640,
       480,
       {83.7, 66.4, 503.47 * 1.02, 338.19},
       Resampling::kBilinear,
       0.5,
       2,
       ShotFile::kPng,
       kPaintBorder,
       ".png"},
  };
  const Bytes data = random_bytes(3 * 120 - 40, 31);
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    fs::remove_all(dir_.file("shots"));
    fs::create_directories(dir_.file("shots"));
    for (const std::string& name : written()) fs::remove(dir_.file(name));
    fs::create_directory(dir_.file("shots"));
    record_chain(data, 3, chain, 2);

    const ChildResult r = pick({"shots"});
    ASSERT_EQ(r.exit_status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    const std::string size = std::to_string(chain.width) + " x " +
                             std::to_string(chain.height) + " shots\n";
    // The grid line, with the rectangle the chain put the cells in.
    const std::size_t at = r.out.find("grid: 40 x 25 cells at x ");
    ASSERT_EQ(at, 0u) << r.out;
    const std::string line = r.out.substr(0, r.out.find('\n') + 1);
    EXPECT_EQ(line.substr(line.size() - size.size()), size) << line;
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "grid: 40 x 25 cells at x %lf, y %lf, %lf x %lf", &x,
                          &y, &w, &h),
              4)
        << line;
    const ScreenPlacement& p = chain.placement;
    EXPECT_NEAR(x, p.left, p.width / 80) << line;
    EXPECT_NEAR(y, p.top, p.height / 50) << line;
    EXPECT_NEAR(w, p.width, p.width / 80) << line;
    EXPECT_NEAR(h, p.height, p.height / 50) << line;
    EXPECT_NE(r.out.find("Judged 8 shots: 6 counted, 2 do not decode"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Wrote cap001.bmp to cap003.bmp: 3 rectified "
                         "captures\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(written(), series(3));
    expect_k7(data, 3);
  }
}

// Shots of two sizes in one pile each have their grid; captures scantape
// reads as they are are linked as ever.
TEST_F(PickTest, ShotsOfTwoSizesAndCapturesMixInOnePile) {
  const Bytes data = random_bytes(2 * 120, 32);
  const Chain pal = {"PAL", 720, 576, {90, 88, 540, 400}, Resampling::kBilinear,
                     0.7,   3};
  // Frame 1 from the PAL grabber, frame 2 as a capture and from an
  // emulator.
  const Screen one = frame_screen(data.data(), 1);
  const Screen two = frame_screen(data.data() + 120, 2);
  ASSERT_TRUE(write_file(dir_.file("shots/a1.bmp"), chain_shot(one, pal)));
  ASSERT_TRUE(write_file(dir_.file("shots/a2.bmp"), capture_bytes(two)));
  const Chain emulator = {"emulator",           384,   264, {32, 32, 320, 200},
                          Resampling::kNearest, 0,     0,   ShotFile::kPng,
                          kPaintBorder,         ".png"};
  ASSERT_TRUE(write_file(dir_.file("shots/a3.png"), chain_shot(two, emulator)));
  const ChildResult r = pick({"shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.find("grid: "), 0u) << r.out;
  EXPECT_NE(r.out.find(" pixels in the 720 x 576 shots\ngrid: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" pixels in the 384 x 264 shots\nJudged 3 shots: 3 "
                       "counted\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    2      2  shots/a2.bmp "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Wrote cap001.bmp to cap002.bmp: 1 hard link, 1 "
                       "rectified capture\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(
      fs::equivalent(dir_.file("cap002.bmp"), dir_.file("shots/a2.bmp")));
  EXPECT_FALSE(
      fs::equivalent(dir_.file("cap001.bmp"), dir_.file("shots/a1.bmp")));
  expect_k7(data, 2);
}

// A pile whose shots show two grids a whole cell apart is refused: no
// shot could say which one is meant.
TEST_F(PickTest, APileSplitBetweenTwoGridsACellApartIsRefused) {
  const Bytes data = random_bytes(2 * 120, 33);
  Chain here = {"here", 720, 576, {90, 88, 540, 400}, Resampling::kBilinear,
                0.5,    2};
  Chain there = here;
  there.placement.left += 540.0 / 40;
  const Screen one = frame_screen(data.data(), 1);
  const Screen two = frame_screen(data.data() + 120, 2);
  ASSERT_TRUE(write_file(dir_.file("shots/s1.bmp"), chain_shot(one, here)));
  ASSERT_TRUE(write_file(dir_.file("shots/s2.bmp"), chain_shot(one, here)));
  ASSERT_TRUE(write_file(dir_.file("shots/s3.bmp"), chain_shot(two, there)));
  const ChildResult r = pick({"shots"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  const std::string start =
      "scantape-pick: the 720 x 576 shots are split between two grids a "
      "whole cell apart, at x ";
  const std::string end = "(1 shot): set one with --grid; nothing written\n";
  EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
  ASSERT_GE(r.err.size(), end.size());
  EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end) << r.err;
  EXPECT_NE(r.err.find(" (2 shots) and at x "), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(written(), std::vector<std::string>{});

  // The grid given settles it: the shot at the other one does not decode.
  const ChildResult given = pick({"--grid", "90,88,540,400", "shots"});
  EXPECT_EQ(given.exit_status, 0) << given.err;
  EXPECT_EQ(given.out.rfind(
                "grid: 40 x 25 cells at x 90.0, y 88.0, 540.0 x 400.0 pixels "
                "in the 720 x 576 shots\nJudged 3 shots: 2 counted, 1 do not "
                "decode",
                0),
            0u)
      << given.out;
  EXPECT_NE(given.out.find("Wrote cap001.bmp: 1 rectified capture\n"),
            std::string::npos)
      << given.out;
  EXPECT_EQ(written(), series(1));
}

// A one-frame transfer at 1280 x 720 whose screen has one red cell in row
// 0, shown in every shot: its cells do not decode, and no geometry with
// room does, so the run is refused and nothing is written, where a search
// that kept any geometry that passed the sum once read the frame elsewhere
// and wrote a tape with most of its bytes wrong.
TEST_F(PickTest, ADamagedScreenInEveryShotIsRefusedNotReadElsewhere) {
  const Chain hdmi = {"HDMI",
                      1280,
                      720,
                      {233.0, 88.0, 555.4, 363.0},
                      Resampling::kBilinear,
                      0,
                      0,
                      ShotFile::kPng,
                      kPaintBorder,
                      ".png"};
  // Payloads that a search without room read wrongly, six of the first 700
  // (the last as frame 128), and two it did not.
  for (unsigned v : {78u, 123u, 135u, 184u, 411u, 676u, 0u, 1u}) {
    SCOPED_TRACE("variant " + std::to_string(v));
    for (const std::string& name : written()) fs::remove(dir_.file(name));
    fs::remove_all(dir_.file("shots"));
    fs::create_directories(dir_.file("shots"));
    const Bytes data = random_bytes(120, 600 + v);
    Screen screen = frame_screen(data.data(), 1);
    screen.cells[(5 + 7 * v) % 40] = Rgb{20, 20, 210};
    for (int k = 1; k <= 4; ++k)
      ASSERT_TRUE(write_file(dir_.file("shots/s" + std::to_string(k) + ".png"),
                             chain_shot(screen, hdmi)));
    const ChildResult r = pick({"shots"});
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_EQ(written(), std::vector<std::string>{}) << r.out;
  }
}

// --grid sets the grid for shots of every size instead of the search.
TEST_F(PickTest, GridGivenIsTheGridShotsAreJudgedAt) {
  const Bytes data = random_bytes(2 * 120, 34);
  const Chain pal = {"PAL", 720, 576, {90, 88, 540, 400}, Resampling::kBilinear,
                     0.5,   2};
  record_chain(data, 2, pal, 1);
  const ChildResult r = pick({"--grid", "90.2,87.6,540.4,400.2", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("grid: 40 x 25 cells at x 90.2, y 87.6, 540.4 x 400.2 "
                        "pixels in the 720 x 576 shots\nJudged 3 shots: 2 "
                        "counted, 1 do not decode",
                        0),
            0u)
      << r.out;
  expect_k7(data, 2);

  // A grid two cells off: nothing decodes, nothing is written.
  for (const std::string& name : written()) fs::remove(dir_.file(name));
  const ChildResult off = pick({"--grid", "117,88,540,400", "shots"});
  EXPECT_EQ(off.exit_status, 1);
  EXPECT_EQ(off.err,
            "scantape-pick: no shot is a capture that decodes: nothing "
            "written\n");
  EXPECT_EQ(written(), std::vector<std::string>{});
}

// A picture cut short is never a shot, whatever its kind; a folder gives
// its pictures whatever the case of their extensions.
TEST_F(PickTest, PicturesCutShortAreNeverShotsAndExtensionsAnyCase) {
  const Bytes data = random_bytes(120, 35);
  const Chain pal = {"PAL", 720, 576, {90, 88, 540, 400}, Resampling::kBilinear,
                     0.5,   2};
  const Screen one = frame_screen(data.data(), 1);
  ASSERT_TRUE(write_file(dir_.file("shots/a.Bmp"), chain_shot(one, pal)));
  Chain png = pal;
  png.file = ShotFile::kPng;
  Bytes cut_png = chain_shot(one, png);
  cut_png.resize(cut_png.size() - 30);
  ASSERT_TRUE(write_file(dir_.file("shots/b.PNG"), cut_png));
  Chain jpeg = pal;
  jpeg.file = ShotFile::kJpeg;
  Bytes cut_jpeg = chain_shot(one, jpeg);
  cut_jpeg.resize(cut_jpeg.size() / 2);
  ASSERT_TRUE(write_file(dir_.file("shots/c.JPeG"), cut_jpeg));
  Bytes cut_bmp = chain_shot(one, pal);
  const std::size_t whole = cut_bmp.size();
  cut_bmp.resize(whole - 1);
  ASSERT_TRUE(write_file(dir_.file("shots/d.bmp"), cut_bmp));
  ASSERT_TRUE(write_file(dir_.file("shots/e.jpg"), chain_shot(one, jpeg)));
  ASSERT_TRUE(write_file(dir_.file("shots/f.gif"), {'G', 'I', 'F', '8'}));

  const ChildResult r = pick({"shots"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("Judged 5 shots: 2 counted, 3 not captures\n"
                       "Not captures: shots/b.PNG (cut short), shots/c.JPeG "
                       "(cut short), shots/d.bmp (cut short: " +
                       std::to_string(whole - 1) + " bytes of " +
                       std::to_string(whole) + ")\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    1      2  shots/a.Bmp "), std::string::npos)
      << r.out;
  expect_k7(data, 1);
}

}  // namespace
