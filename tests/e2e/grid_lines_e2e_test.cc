// Runs the built scantape-check and scantape-pick as a user would and gives
// every grid rectangle they print back to them through --grid, as it is
// printed and as X,Y,W,H: each gives the same rectangle back, "as given".

#include <compare>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"
#include "tests/support/windows_console.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A rectangle as the grid lines print it, and its four figures.
struct PrintedRectangle {
  std::string words;    // "x X, y Y, W x H"
  std::string figures;  // "X,Y,W,H"
  auto operator<=>(const PrintedRectangle& other) const = default;
};

// Every rectangle that |text| names, in any line.
std::set<PrintedRectangle> rectangles_in(const std::string& text) {
  static const std::regex rectangle(
      R"(x (-?[0-9]+\.[0-9]), y (-?[0-9]+\.[0-9]), ([0-9]+\.[0-9]) x ([0-9]+\.[0-9]) pixels)");
  std::set<PrintedRectangle> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rectangle);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    found.insert(
        {"x " + m[1].str() + ", y " + m[2].str() + ", " + m[3].str() + " x " +
             m[4].str(),
         m[1].str() + "," + m[2].str() + "," + m[3].str() + "," + m[4].str()});
  }
  return found;
}

std::vector<std::uint8_t> payload(unsigned variant) {
  std::vector<std::uint8_t> p(kFramePayload);
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(i * 37 + variant * 11 + 5);
  return p;
}

class GridLinesTest : public testing::Test {
 protected:
  ChildResult run(const char* program, std::vector<std::string> arguments) {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.timeout_seconds = 120;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    return result;
  }
  // |frame| of the sender's screen |number| through a chain: the screen
  // placed at |placement| in a |width| x |height| frame.
  SimulatedFrame shot(std::uint8_t number, int width, int height,
                      const ScreenPlacement& placement, Resampling resampling) {
    const std::vector<std::uint8_t> p = payload(number);
    return render_screen(frame_screen(p.data(), number), width, height,
                         placement, resampling);
  }
  void save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    ASSERT_TRUE(write_file(dir_.file(name), bytes)) << name;
  }
  // Gives each rectangle of |printed| back to |program| with |arguments|
  // before them: both forms give that rectangle back as |echo| shows it.
  void give_back(const char* program, const std::set<PrintedRectangle>& printed,
                 const std::vector<std::string>& arguments,
                 const std::string& before, const std::string& after) {
    for (const PrintedRectangle& r : printed)
      for (const std::string& form :
           {r.words, r.figures, r.words + " pixels"}) {
        SCOPED_TRACE(std::string(program) + " --grid '" + form + "'");
        std::vector<std::string> line = {"--grid", form};
        line.insert(line.end(), arguments.begin(), arguments.end());
        const ChildResult again = run(program, line);
        EXPECT_NE(again.exit_status, 2) << again.err;
        EXPECT_TRUE(has(again.out, before + r.words + " pixels" + after))
            << again.out;
        // The rectangle given is the one judged: no other is named.
        EXPECT_EQ(rectangles_in(again.out), std::set<PrintedRectangle>{r})
            << again.out;
      }
  }
  ScratchDir dir_;
};

// The grid lines of pictures of every kind: found, nearest misses, cut
// by the frame's edge, and a capture scantape reads that decodes only with
// the grid moved.
TEST_F(GridLinesTest, EveryGridLineOfCheckIsTakenBackAsGiven) {
  save("pal.png", png_file(shot(1, 720, 576, {90.3, 88.7, 540.4, 400.2},
                                Resampling::kBilinear)));
  save("hd.jpg", jpeg_file(shot(2, 1280, 720, {293.8, 100, 755.4, 507.9},
                                Resampling::kBilinear),
                           90));
  save("emu.bmp",
       bmp_file(shot(3, 768, 544, {64, 72, 640, 400}, Resampling::kNearest),
                BmpStyle{}));
  save("cut.png",
       png_file(shot(4, 720, 576, {-120, 88, 640, 400}, Resampling::kNearest)));
  SimulatedFrame black{720, 576, std::vector<std::uint8_t>(720 * 576 * 3)};
  save("black.png", png_file(black));
  const std::vector<std::uint8_t> p = payload(5);
  save("moved.bmp", shifted_capture_bytes(frame_screen(p.data(), 5), 11, -6));
  std::size_t given_back = 0;
  for (const char* name :
       {"pal.png", "hd.jpg", "emu.bmp", "cut.png", "black.png", "moved.bmp"}) {
    SCOPED_TRACE(name);
    const ChildResult r = run(SCANTAPE_CHECK_PROGRAM, {name});
    const std::set<PrintedRectangle> printed = rectangles_in(r.out);
    given_back += printed.size();
    give_back(SCANTAPE_CHECK_PROGRAM, printed, {name},
              "  grid: 40 x 25 cells at ", ", as given\n");
  }
  // Found grids at least: the lines are there to be given back.
  EXPECT_GE(given_back, 3u);
}

// The grid lines of recordings: check's for each frame and pick's for the
// shots of its size, each given back to both.
TEST_F(GridLinesTest, EveryGridLineOfARecordingIsTakenBackByBoth) {
  REQUIRE_FFMPEG();
  std::vector<std::uint8_t> data = payload(1);
  const std::vector<std::uint8_t> more = payload(2);
  data.insert(data.end(), more.begin(), more.end());
  VideoRecordingPlan plan;
  plan.encoding = VideoEncoding::kFfv1Mkv;
  plan.placement = {41.3, 87.6, 641.2, 401.5};
  plan.resampling = Resampling::kBilinear;
  plan.hold = 3;
  const VideoRecording recording =
      make_video_recording(data, plan, dir_.file("rec.mkv"));
  ASSERT_TRUE(recording.ok) << recording.error;

  const ChildResult checked =
      run(SCANTAPE_CHECK_PROGRAM, {"--to", "0.2", "rec.mkv"});
  const std::set<PrintedRectangle> from_check = rectangles_in(checked.out);
  ASSERT_FALSE(from_check.empty()) << checked.out;
  give_back(SCANTAPE_CHECK_PROGRAM, from_check, {"--to", "0.2", "rec.mkv"},
            "  grid: 40 x 25 cells at ", ", as given\n");

  const ChildResult picked = run(SCANTAPE_PICK_PROGRAM, {"-o", "p", "rec.mkv"});
  ASSERT_EQ(picked.exit_status, 0) << picked.err;
  const std::set<PrintedRectangle> from_pick = rectangles_in(picked.out);
  ASSERT_EQ(from_pick.size(), 1u) << picked.out;
  give_back(SCANTAPE_PICK_PROGRAM, from_pick, {"-f", "-o", "p", "rec.mkv"},
            "grid: 40 x 25 cells at ", " in the 720 x 576 shots\n");
  give_back(SCANTAPE_CHECK_PROGRAM, from_pick, {"--to", "0.2", "rec.mkv"},
            "  grid: 40 x 25 cells at ", ", as given\n");
}

// pick's grid line for pictures is given back to pick and to check.
TEST_F(GridLinesTest, PicksGridLineForPicturesIsTakenBackByBoth) {
  std::filesystem::create_directory(dir_.file("shots"));
  const ScreenPlacement placement = {90.3, 88.7, 540.4, 400.2};
  for (std::uint8_t n = 1; n <= 2; ++n)
    for (int v = 0; v < 2; ++v)
      save("shots/s" + std::to_string(n) + std::to_string(v) + ".png",
           png_file(shot(n, 720, 576, placement, Resampling::kBilinear)));
  const ChildResult picked = run(SCANTAPE_PICK_PROGRAM, {"-o", "p", "shots"});
  ASSERT_EQ(picked.exit_status, 0) << picked.err;
  const std::set<PrintedRectangle> printed = rectangles_in(picked.out);
  ASSERT_EQ(printed.size(), 1u) << picked.out;
  give_back(SCANTAPE_PICK_PROGRAM, printed, {"-f", "-o", "p", "shots"},
            "grid: 40 x 25 cells at ", " in the 720 x 576 shots\n");
  give_back(SCANTAPE_CHECK_PROGRAM, printed, {"shots/s10.png"},
            "  grid: 40 x 25 cells at ", ", as given\n");
}

}  // namespace
