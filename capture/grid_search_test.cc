#include "capture/grid_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture/alignment.h"
#include "capture/grid_stretch.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"

namespace {

using Capture = std::vector<std::uint8_t>;

// The geometry that puts the canonical grid where the placement put the
// sender's screen.
GridGeometry placed_geometry(const ScreenPlacement& p) {
  GridGeometry g;
  g.ax = p.width / (kGridColumns * kCanonicalCellWidth);
  g.bx = p.left - g.ax * kCanonicalGridLeft;
  g.ay = p.height / (kGridRows * kCanonicalCellHeight);
  g.by = p.top - g.ay * kCanonicalGridTop;
  return g;
}

// A chain from the sender's screen to a frame.
struct Chain {
  const char* name;
  int width, height;
  ScreenPlacement placement;
  Resampling resampling;
  Rgb border = kPaintBorder;
  double blur = 0;
  double noise = 0;
  bool limited = false;
  int jpeg = 0;
  int h264 = 0;
};

SimulatedFrame record(const Chain& chain, const Screen& screen,
                      const std::string& scratch) {
  Screen s = screen;
  s.border = chain.border;
  SimulatedFrame f = render_screen(s, chain.width, chain.height,
                                   chain.placement, chain.resampling);
  if (chain.blur > 0) blur_frame(f, chain.blur);
  if (chain.limited) limit_range(f);
  if (chain.noise > 0) add_noise(f, chain.noise, 5);
  if (chain.jpeg > 0) {
    EXPECT_TRUE(jpeg_round_trip(f, chain.jpeg));
  }
  if (chain.h264 > 0) {
    EXPECT_TRUE(h264_round_trip(f, scratch, chain.h264));
  }
  return f;
}

// The canonical screen: x 89.2 to 592.8, y 66.7 to 405.3.
constexpr ScreenPlacement kCanonical = {89.2, 66.7, 503.6, 338.6};

const Chain kChains[] = {
    {"canonical", 640, 480, kCanonical, Resampling::kNearest},
    {"PAL 720x576",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     kPaintBorder,
     0.8},
    {"PAL 768x576",
     768,
     576,
     {104, 82, 604, 400},
     Resampling::kBilinear,
     kPaintBorder,
     0.8},
    {"PAL scaled to 640x480",
     640,
     480,
     {81.8, 70, 503, 333.3},
     Resampling::kBilinear},
    {"HDMI 1280x720 pillarbox",
     1280,
     720,
     {293.8, 100, 755.4, 507.9},
     Resampling::kBilinear,
     Rgb{0, 0, 0}},
    {"HDMI 1920x1080 pillarbox",
     1920,
     1080,
     {440.7, 150, 1133.1, 761.9},
     Resampling::kBilinear,
     kPaintBorder,
     1.0},
    {"emulator 1x", 384, 272, {32, 36, 320, 200}, Resampling::kNearest},
    {"emulator 2x", 768, 544, {64, 72, 640, 400}, Resampling::kNearest},
    {"640x480 timing 2 % off",
     640,
     480,
     {84, 66.7, 513.7, 338.6},
     Resampling::kBilinear},
    {"black border",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     kPaintBlack,
     0.8},
    {"blur and noise",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     kPaintBorder,
     1.5,
     8},
    {"JPEG",
     1280,
     720,
     {293.8, 100, 755.4, 507.9},
     Resampling::kBilinear,
     kPaintBorder,
     0,
     0,
     false,
     70},
    {"limited range",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     kPaintBorder,
     0.8,
     2,
     true},
    {"screen filling a 320x200 frame",
     320,
     200,
     {0, 0, 320, 200},
     Resampling::kNearest},
    {"emulator 1x, black border",
     384,
     272,
     {32, 36, 320, 200},
     Resampling::kNearest,
     kPaintBlack},
    {"green border",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     kPaintGreen,
     0.8},
    {"4K", 3840, 2160, {881.4, 300, 2266.2, 1523.8}, Resampling::kBilinear},
};

void expect_found(const Chain& chain, const Screen& screen, std::uint8_t number,
                  const std::string& scratch) {
  const SimulatedFrame f = record(chain, screen, scratch);
  const GridSearch s = search_grid(f.view(), GridSearchOptions{});
  ASSERT_TRUE(s.found) << chain.name << ": nearest miss "
                       << s.nearest_invalid_cells << " invalid";
  EXPECT_FALSE(s.ambiguous) << chain.name;
  EXPECT_EQ(s.frame, number) << chain.name;
  EXPECT_TRUE(decodes_at(f.view(), s.best, number)) << chain.name;
  const GridGeometry truth = placed_geometry(chain.placement);
  EXPECT_NEAR(s.best.ax / truth.ax, 1, 0.01) << chain.name;
  EXPECT_NEAR(s.best.ay / truth.ay, 1, 0.01) << chain.name;
  // The grid's centre lands within a quarter cell of the screen's.
  const double cx = kCanonicalGridLeft + 20 * kCanonicalCellWidth;
  const double cy = kCanonicalGridTop + 12.5 * kCanonicalCellHeight;
  EXPECT_NEAR(s.best.ax * cx + s.best.bx, truth.ax * cx + truth.bx,
              truth.ax * kCanonicalCellWidth / 4)
      << chain.name;
  EXPECT_NEAR(s.best.ay * cy + s.best.by, truth.ay * cy + truth.by,
              truth.ay * kCanonicalCellHeight / 4)
      << chain.name;
  EXPECT_GT(s.room_x_pixels, 0) << chain.name;
  EXPECT_GT(s.room_y_pixels, 0) << chain.name;
  EXPECT_GT(s.room_x_percent, 0) << chain.name;
  EXPECT_GT(s.room_y_percent, 0) << chain.name;
  // Moved by more than its room, the grid fails.
  GridGeometry beyond = s.best;
  beyond.bx += s.room_x_pixels + 0.2 * s.best.ax * kCanonicalCellWidth;
  EXPECT_FALSE(decodes_at(f.view(), beyond, number)) << chain.name;

  // Rectified, the frame is a canonical capture that decodes at rest.
  std::vector<std::uint8_t> pixels(kCapturePixelDataBytes);
  rectify_frame(f.view(), s.best,
                std::span<std::uint8_t, kCapturePixelDataBytes>(
                    pixels.data(), kCapturePixelDataBytes));
  CellPixels cells;
  ASSERT_TRUE(capture_cell_pixels(pixels.data(), 0, 0, cells));
  FrameJudgement j;
  judge_frame(cells, j);
  EXPECT_TRUE(j.decodes_as(number)) << chain.name;
}

TEST(GridSearchTest, FindsTheGridOfEveryChain) {
  const ScratchDir scratch;
  for (const Chain& chain : kChains)
    for (unsigned variant : {1u, 2u}) {
      const auto payload = random_payload(variant * 31);
      const auto number = static_cast<std::uint8_t>(variant + 40);
      expect_found(chain, frame_screen(payload.data(), number), number,
                   scratch.path());
    }
}

TEST(GridSearchTest, FindsTheGridThroughH264) {
  if (!h264_available()) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
  const ScratchDir scratch;
  const Chain chains[] = {
      {"H.264 1920x1080",
       1920,
       1080,
       {440.7, 150, 1133.1, 761.9},
       Resampling::kBilinear,
       kPaintBorder,
       0,
       0,
       false,
       0,
       24},
      {"H.264 PAL",
       720,
       576,
       {92, 84, 566, 400},
       Resampling::kBilinear,
       kPaintBlack,
       0.8,
       0,
       false,
       0,
       18},
  };
  const auto payload = random_payload(77);
  for (const Chain& chain : chains)
    expect_found(chain, frame_screen(payload.data(), 9), 9, scratch.path());
}

// How far a found grid lies from the sender's cells: its left and top edge
// in cells of the true grid, its width and height in per cent.
struct GridError {
  double x_cells, y_cells, width_percent, height_percent;
};

GridError grid_error(const GridGeometry& found, const ScreenPlacement& p) {
  const double left = found.ax * kCanonicalGridLeft + found.bx;
  const double top = found.ay * kCanonicalGridTop + found.by;
  const double width = found.ax * kGridColumns * kCanonicalCellWidth;
  const double height = found.ay * kGridRows * kCanonicalCellHeight;
  return {(left - p.left) / (p.width / kGridColumns),
          (top - p.top) / (p.height / kGridRows), (width / p.width - 1) * 100,
          (height / p.height - 1) * 100};
}

// A frame made by a real program from the raw BGR picture |in|: |command|
// run with IN and OUT replaced by raw BGR files in |dir|. False when the
// program fails or gives another size.
bool through_program(const SimulatedFrame& in, std::string command,
                     const std::string& dir, int width, int height,
                     SimulatedFrame& out) {
  const std::string raw = dir + "/in.raw", back = dir + "/out.raw";
  {
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(in.pixels.data(), 1, in.pixels.size(),
                                     f) == in.pixels.size();
    if (std::fclose(f) != 0 || !written) return false;
  }
  for (const auto& [word, path] :
       {std::pair{"IN", raw}, std::pair{"OUT", back}})
    command.replace(command.find(word), std::string(word).size(),
                    "'" + path + "'");
  if (std::system(command.c_str()) != 0) return false;
  out = SimulatedFrame{
      width, height,
      std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
  std::FILE* f = std::fopen(back.c_str(), "rb");
  if (f == nullptr) return false;
  const bool read = std::fread(out.pixels.data(), 1, out.pixels.size(), f) ==
                        out.pixels.size() &&
                    std::fgetc(f) == EOF;
  std::fclose(f);
  return read;
}

// The ffmpeg program, as the grabber simulator runs it.
bool ffmpeg_available() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// ImageMagick's convert, not a stand-in that only prints PNGs.
bool imagemagick_available() {
  return std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// On every chain the grid found is the sender's: within 0.1 of a cell of
// the true rectangle's left and top edges and within 0.5 % of its width
// and height, with room enough on every axis. The table printed holds the
// least room whole screens have on each chain, in cells: the measure the
// bound kLeastRoomCells is chosen by.
TEST(GridSearchTest, TheGridFoundIsTheSendersOnEveryChain) {
  const ScratchDir scratch;
  std::vector<Chain> chains(std::begin(kChains), std::end(kChains));
  const bool x264 = h264_available();
  if (x264) {
    chains.push_back({"x264 1920x1080 qp 24",
                      1920,
                      1080,
                      {440.7, 150, 1133.1, 761.9},
                      Resampling::kBilinear,
                      kPaintBorder,
                      0,
                      0,
                      false,
                      0,
                      24});
    chains.push_back({"x264 PAL qp 18",
                      720,
                      576,
                      {92, 84, 566, 400},
                      Resampling::kBilinear,
                      kPaintBlack,
                      0.8,
                      0,
                      false,
                      0,
                      18});
    chains.push_back({"x264 PAL qp 28",
                      720,
                      576,
                      {92, 84, 566, 400},
                      Resampling::kBilinear,
                      kPaintBorder,
                      0.8,
                      0,
                      false,
                      0,
                      28});
  } else {
    std::printf("x264 rows skipped: ffmpeg with libx264 is not installed\n");
  }
  std::printf("%-28s %7s %7s %7s %7s %6s %6s %6s %6s\n", "chain", "x cell",
              "y cell", "w %", "h %", "room x", "room y", "scl x", "scl y");
  double least = 1;
  std::vector<GridSearch> searches;
  const auto row = [&](const std::string& name, const SimulatedFrame& f,
                       const ScreenPlacement& truth, std::uint8_t number) {
    const GridSearch s = search_grid(f.view(), GridSearchOptions{});
    searches.push_back(s);
    ASSERT_TRUE(s.found) << name << ": refused " << s.refused;
    EXPECT_EQ(s.frame, number) << name;
    EXPECT_TRUE(s.room_enough) << name;
    const GridError e = grid_error(s.best, truth);
    const GridRoom room = measure_room(f.view(), s.best, number);
    std::printf("%-28s %7.3f %7.3f %7.3f %7.3f %6.3f %6.3f %6.3f %6.3f\n",
                name.c_str(), e.x_cells, e.y_cells, e.width_percent,
                e.height_percent, room.x_cells, room.y_cells,
                room.x_scale_cells, room.y_scale_cells);
    least = std::min(least, room.least_cells());
    EXPECT_LE(std::abs(e.x_cells), 0.1) << name;
    EXPECT_LE(std::abs(e.y_cells), 0.1) << name;
    EXPECT_LE(std::abs(e.width_percent), 0.5) << name;
    EXPECT_LE(std::abs(e.height_percent), 0.5) << name;
    EXPECT_GE(room.least_cells(), kLeastRoomCells) << name;
  };
  for (const Chain& chain : chains) {
    searches.clear();
    for (unsigned variant : {1u, 2u, 3u}) {
      const auto payload = random_payload(variant * 57);
      const auto number = static_cast<std::uint8_t>(variant + 90);
      row(std::string(chain.name) + " #" + std::to_string(variant),
          record(chain, frame_screen(payload.data(), number), scratch.path()),
          chain.placement, number);
    }
    // The grid the chain's frames settle on is as near the sender's.
    const SettledGeometry settled = settle_geometry(searches);
    ASSERT_TRUE(settled.found) << chain.name;
    EXPECT_EQ(settled.frames, 3) << chain.name;
    EXPECT_GE(std::min(settled.room_x_cells, settled.room_y_cells),
              kLeastRoomCells)
        << chain.name;
    const GridError e = grid_error(settled.geometry, chain.placement);
    EXPECT_LE(std::abs(e.x_cells), 0.1) << chain.name << ", settled";
    EXPECT_LE(std::abs(e.y_cells), 0.1) << chain.name << ", settled";
    EXPECT_LE(std::abs(e.width_percent), 0.5) << chain.name << ", settled";
    EXPECT_LE(std::abs(e.height_percent), 0.5) << chain.name << ", settled";
  }
  // The canonical capture scaled by real programs: ffmpeg's default
  // bicubic and ImageMagick's resize, both mapping pixel edges to edges.
  const auto payload = random_payload(58);
  const SimulatedFrame canonical =
      record(kChains[0], frame_screen(payload.data(), 33), scratch.path());
  const auto scaled = [](double x, double by) { return x * by; };
  struct Program {
    const char* name;
    bool available;
    const char* why;
    std::string command;
  };
  const std::string ffmpeg_scale =
      "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s 640x480 -i IN -vf "
      "scale=1000:760 -f rawvideo -pix_fmt bgr24 OUT";
  const Program programs[] = {
      {"ffmpeg scale 1000x760", ffmpeg_available(),
       "the ffmpeg program is not installed", ffmpeg_scale},
      {"ImageMagick 1000x760", imagemagick_available(),
       "ImageMagick's convert is not installed",
       "convert -size 640x480 -depth 8 bgr:IN -resize '1000x760!' bgr:OUT"},
  };
  for (const Program& p : programs) {
    if (!p.available) {
      std::printf("%-28s skipped: %s\n", p.name, p.why);
      continue;
    }
    SimulatedFrame f;
    ASSERT_TRUE(
        through_program(canonical, p.command, scratch.path(), 1000, 760, f))
        << p.name;
    const ScreenPlacement truth = {scaled(kCanonical.left, 1000 / 640.0),
                                   scaled(kCanonical.top, 760 / 480.0),
                                   scaled(kCanonical.width, 1000 / 640.0),
                                   scaled(kCanonical.height, 760 / 480.0)};
    row(p.name, f, truth, 33);
  }
  std::printf("least room of a whole screen: %.3f of a cell\n", least);
}

TEST(GridSearchTest, NoiseAndBlankFramesHaveNoGrid) {
  SimulatedFrame noise{1920, 1080, {}};
  noise.pixels.resize(1920u * 1080u * 3u);
  std::mt19937 generator(3);
  for (std::uint8_t& level : noise.pixels)
    level = static_cast<std::uint8_t>(generator());
  SimulatedFrame blank{1280, 720,
                       std::vector<std::uint8_t>(1280u * 720u * 3u, 0)};
  SimulatedFrame grey{640, 480,
                      std::vector<std::uint8_t>(640u * 480u * 3u, 150)};
  for (const SimulatedFrame* f : {&noise, &blank, &grey}) {
    const GridSearch s = search_grid(f->view(), GridSearchOptions{});
    EXPECT_FALSE(s.found) << f->width;
    EXPECT_FALSE(s.ambiguous);
  }
  // The nearest miss says how far it was: a black frame has every cell
  // valid and a control block of zeros, a grey one every cell invalid.
  const GridSearch b = search_grid(blank.view(), GridSearchOptions{});
  EXPECT_EQ(b.nearest_invalid_cells, 0);
  EXPECT_EQ(b.nearest_control, (ControlBlock{0, 0, 0, 0}));
  const GridSearch g = search_grid(grey.view(), GridSearchOptions{});
  EXPECT_EQ(g.nearest_invalid_cells, static_cast<int>(kSampledCells));
}

TEST(GridSearchTest, ADamagedFrameReportsItsNearestMiss) {
  const auto payload = random_payload(12);
  const Chain chain = kChains[1];
  SimulatedFrame f = record(chain, frame_screen(payload.data(), 3), "");
  // Three whole cells painted red.
  const GridGeometry truth = placed_geometry(chain.placement);
  const ScreenPlacement& p = chain.placement;
  for (int cell : {41, 300, 777}) {
    const double left = p.left + (cell % 40) * p.width / 40;
    const double top = p.top + (cell / 40) * p.height / 25;
    for (int y = static_cast<int>(top);
         y <= static_cast<int>(top + p.height / 25); ++y)
      for (int x = static_cast<int>(left);
           x <= static_cast<int>(left + p.width / 40); ++x) {
        std::uint8_t* px =
            f.pixels.data() +
            (static_cast<std::size_t>(y) * 720u + static_cast<std::size_t>(x)) *
                3u;
        px[0] = 0, px[1] = 0, px[2] = 220;
      }
  }
  const GridSearch s = search_grid(f.view(), GridSearchOptions{});
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.nearest_invalid_cells, 3);
  EXPECT_NEAR(s.nearest.ax / truth.ax, 1, 0.01);
  EXPECT_EQ(s.nearest_cut, FrameEdge::kNone);
}

// A 1280 x 720 frame whose screen has one red cell in row 0, as a one-frame
// transfer shows it in every shot: no geometry near its cells decodes, and
// one that decodes further off by chance (once x 232.6, y 98.3, 556.4 x
// 360.1, a third of a cell low) has no room there: the search refuses the
// frame rather than read it elsewhere, and a grid settled on its shots is
// none.
TEST(GridSearchTest, ADamagedScreenIsRefusedNotReadElsewhere) {
  const Chain chain = {"HDMI 1280x720",
                       1280,
                       720,
                       {233.0, 88.0, 555.4, 363.0},
                       Resampling::kBilinear};
  int refused = 0;
  // The first payloads from 600 on, and past them those that a search
  // without room read wrongly, one as frame 128.
  std::vector<unsigned> variants;
  for (unsigned v = 0; v < 40; ++v) variants.push_back(v);
  for (unsigned v :
       {78u, 123u, 135u, 184u, 254u, 267u, 277u, 411u, 438u, 552u, 627u, 676u})
    variants.push_back(v);
  for (const unsigned v : variants) {
    const auto payload = random_payload(600 + v);
    Screen screen = frame_screen(payload.data(), 1);
    screen.cells[(5 + 7 * v) % 40] = Rgb{20, 20, 210};
    const SimulatedFrame f = record(chain, screen, "");
    for (const std::uint8_t number : {std::uint8_t{0}, std::uint8_t{1}}) {
      GridSearchOptions options;
      options.frame_number = number;
      const GridSearch s = search_grid(f.view(), options);
      EXPECT_FALSE(s.found) << "variant " << v << ": frame " << int{s.frame}
                            << " at " << s.best.bx << ", " << s.best.by;
      refused += s.refused;
      const std::vector<GridSearch> shots(3, s);
      EXPECT_FALSE(settle_geometry(shots).found) << "variant " << v;
    }
  }
  std::printf("chance decodes refused on %zu searches: %d\n",
              2 * variants.size(), refused);
}

// Far fewer geometries judged on every cell than the refinements of all
// the estimates could try (25 estimates of 625 geometries each).
constexpr int kFewWholeJudgements = 300;

// Screens caught mid-redraw: the next frame's first rows over this one's.
// Every cell reads valid near the screen's grid, yet no control block
// matches there, and the search gives up after a bounded number of whole
// judgements, its nearest miss the screen's grid with every cell valid. A
// torn screen must not decode at some other geometry by chance either (the
// canonical one torn at row 24 once read as frame 2 at 97 % scale).
TEST(GridSearchTest, TornScreensAreRefusedAfterFewWholeJudgements) {
  struct Torn {
    const Chain& chain;
    // The frame shown, and the variant of its payload.
    unsigned number;
    int rows;
  };
  const Torn cases[] = {
      {kChains[0], 2, 24}, {kChains[1], 1, 1},  {kChains[1], 3, 12},
      {kChains[9], 2, 12}, {kChains[15], 2, 5}, {kChains[4], 3, 1},
  };
  for (const Torn& c : cases) {
    const auto shown = random_payload(c.number);
    const auto next = random_payload(c.number + 100);
    const Screen torn = drawn_over(
        frame_screen(shown.data(), static_cast<std::uint8_t>(c.number)),
        frame_screen(next.data(), static_cast<std::uint8_t>(c.number + 1)),
        c.rows);
    const SimulatedFrame f = record(c.chain, torn, "");
    const std::string name =
        std::string(c.chain.name) + ", torn at row " + std::to_string(c.rows);
    const GridSearch s = search_grid(f.view(), GridSearchOptions{});
    EXPECT_FALSE(s.found) << name << ": frame " << int{s.frame} << " at "
                          << s.best.ax << " x " << s.best.ay;
    EXPECT_LE(s.trials, kFewWholeJudgements) << name;
    EXPECT_GT(s.trials, 0) << name;
    EXPECT_EQ(s.nearest_invalid_cells, 0) << name;
    EXPECT_EQ(s.nearest_cut, FrameEdge::kNone) << name;
    const GridGeometry truth = placed_geometry(c.chain.placement);
    EXPECT_NEAR(s.nearest.ax / truth.ax, 1, 0.01) << name;
    EXPECT_NEAR(s.nearest.ay / truth.ay, 1, 0.01) << name;
    // The whole screen under the same chain still decodes.
    const SimulatedFrame whole = record(
        c.chain,
        frame_screen(shown.data(), static_cast<std::uint8_t>(c.number)), "");
    const GridSearch w = search_grid(whole.view(), GridSearchOptions{});
    EXPECT_TRUE(w.found) << name;
    EXPECT_EQ(w.frame, c.number) << name;
  }
}

// A PAL grabber's blank and noise frames, and a picture of stripes a cell
// apart that no cell reads in: refused, with their nearest misses, after
// few whole judgements.
TEST(GridSearchTest, BlankNoiseAndStripedFramesAreRefusedAfterFewJudgements) {
  SimulatedFrame blank{720, 576,
                       std::vector<std::uint8_t>(720u * 576u * 3u, 0)};
  SimulatedFrame noise{720, 576, std::vector<std::uint8_t>(720u * 576u * 3u)};
  std::mt19937 generator(9);
  for (std::uint8_t& level : noise.pixels)
    level = static_cast<std::uint8_t>(generator());
  // Red and blue stripes 14 pixels wide: edges a cell apart, no cell.
  SimulatedFrame stripes{720, 576, std::vector<std::uint8_t>(720u * 576u * 3u)};
  for (std::size_t i = 0; i < stripes.pixels.size(); i += 3)
    stripes.pixels[i + ((i / 3 % 720) / 14 % 2 == 0 ? 0 : 2)] = 200;
  struct Case {
    const char* name;
    const SimulatedFrame& frame;
    int invalid_at_least, invalid_at_most;
  };
  const Case cases[] = {
      {"blank", blank, 0, 0},
      {"noise", noise, 1, static_cast<int>(kSampledCells)},
      {"stripes", stripes, static_cast<int>(kSampledCells),
       static_cast<int>(kSampledCells)},
  };
  for (const Case& c : cases) {
    const GridSearch s = search_grid(c.frame.view(), GridSearchOptions{});
    EXPECT_FALSE(s.found) << c.name;
    EXPECT_LE(s.trials, kFewWholeJudgements) << c.name;
    EXPECT_GE(s.nearest_invalid_cells, c.invalid_at_least) << c.name;
    EXPECT_LE(s.nearest_invalid_cells, c.invalid_at_most) << c.name;
    EXPECT_EQ(s.nearest_cut, FrameEdge::kNone) << c.name;
  }
  const GridSearch b = search_grid(blank.view(), GridSearchOptions{});
  EXPECT_EQ(b.nearest_control, (ControlBlock{0, 0, 0, 0}));
}

TEST(GridSearchTest, AGridCutByTheFrameEdgeIsReportedSo) {
  const auto payload = random_payload(13);
  const Screen screen = frame_screen(payload.data(), 5);
  // The screen runs off each edge of the frame in turn.
  const struct {
    ScreenPlacement placement;
    FrameEdge edge;
  } cases[] = {{{200, 84, 566, 400}, FrameEdge::kRight},
               {{92, 230, 566, 400}, FrameEdge::kBottom},
               {{-50, 84, 566, 400}, FrameEdge::kLeft},
               {{92, -60, 566, 400}, FrameEdge::kTop}};
  for (const auto& c : cases) {
    Chain chain = kChains[1];
    chain.placement = c.placement;
    const SimulatedFrame f = record(chain, screen, "");
    const GridSearch s = search_grid(f.view(), GridSearchOptions{});
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.nearest_cut, c.edge);
  }
}

// Frame 60, whose rows also decode read one row lower, as frame 61, on a
// black border: the row above the screen looks like a row of 0 cells.
Screen twin_row_screen() {
  auto payload = random_payload(14);
  // Read one row lower, payload bytes 0-114 follow five zero bytes and the
  // control block is bytes 115-118.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 115; ++i) sum += payload[i];
  payload[115] = static_cast<std::uint8_t>(sum >> 8);
  payload[116] = static_cast<std::uint8_t>(sum & 0xFF);
  payload[117] = 61;
  payload[118] = 0;
  return frame_screen(payload.data(), 60);
}

// A black border and a screen whose rows read one row lower still decode:
// the row above the screen looks like a row of 0 cells. Both are named.
TEST(GridSearchTest, GeometriesACellApartAreAmbiguous) {
  Screen screen = twin_row_screen();
  Chain chain = kChains[1];
  chain.border = kPaintBlack;
  const SimulatedFrame f = record(chain, screen, "");
  const GridSearch s = search_grid(f.view(), GridSearchOptions{});
  ASSERT_TRUE(s.found);
  ASSERT_TRUE(s.ambiguous);
  EXPECT_TRUE(decodes_at(f.view(), s.best, 0));
  EXPECT_TRUE(decodes_at(f.view(), s.other, 0));
  EXPECT_NEAR(std::abs(s.other.by - s.best.by),
              s.best.ay * kCanonicalCellHeight, 0.01);
  // Without the black border only the true one decodes.
  chain.border = kPaintBorder;
  const SimulatedFrame plain = record(chain, screen, "");
  const GridSearch p = search_grid(plain.view(), GridSearchOptions{});
  ASSERT_TRUE(p.found);
  EXPECT_FALSE(p.ambiguous);
  EXPECT_EQ(p.frame, 60);
}

// With the scale fixed, a frame is ambiguous when a geometry a whole cell
// from the best one decodes too, not when its window of decoding offsets is
// merely wide: on both paths, at scale 1 on a capture and at scale 2.
TEST(GridSearchTest, FixedScaleIsAmbiguousOnlyWithATwinACellAway) {
  Screen twin = twin_row_screen();
  twin.border = kPaintBlack;
  Screen plain = twin_row_screen();
  std::vector<std::uint8_t> doubled(4 * kCapturePixelDataBytes);
  const Capture capture = capture_bytes(twin);
  // The capture doubled each way, rows top-down.
  for (std::size_t y = 0; y < 2 * kCaptureHeight; ++y)
    for (std::size_t x = 0; x < 2 * kCaptureWidth; ++x)
      std::copy_n(
          capture.data() + 54 +
              (kCaptureHeight - 1 - y / 2) * kCaptureRowBytes +
              x / 2 * kPixelBytes,
          kPixelBytes,
          doubled.begin() + static_cast<std::ptrdiff_t>(
                                (y * 2 * kCaptureWidth + x) * kPixelBytes));
  const FrameView doubled_view{
      doubled.data(), 2 * kCaptureWidth, 2 * kCaptureHeight,
      static_cast<std::ptrdiff_t>(2 * kCaptureWidth * kPixelBytes)};
  GridSearchOptions at_one;
  at_one.fixed_scale = true;
  GridSearchOptions at_two = at_one;
  at_two.fixed_ax = at_two.fixed_ay = 2;
  const FrameView view = capture_view(capture.data() + 54);
  struct Searched {
    GridSearch search;
    FrameView frame;
  };
  const Searched searched[] = {
      {search_grid(view, at_one), view},
      {search_offsets(view, at_one), view},
      {search_grid(doubled_view, at_two), doubled_view}};
  for (const Searched& t : searched) {
    const GridSearch& s = t.search;
    ASSERT_TRUE(s.found);
    ASSERT_TRUE(s.ambiguous);
    EXPECT_FALSE(s.whole());
    EXPECT_TRUE(decodes_at(t.frame, s.best, 0));
    EXPECT_TRUE(decodes_at(t.frame, s.other, 0));
    EXPECT_NEAR(std::abs(s.other.by - s.best.by),
                s.best.ay * kCanonicalCellHeight, 0.01);
  }
  // Without the black border, and on a clean capture, nothing is.
  const Capture alone = capture_bytes(plain);
  const Capture clean =
      capture_bytes(frame_screen(random_payload(3).data(), 9));
  for (const Capture* c : {&alone, &clean}) {
    const GridSearch g = search_grid(capture_view(c->data() + 54), at_one);
    const GridSearch o = search_offsets(capture_view(c->data() + 54), at_one);
    ASSERT_TRUE(g.found);
    EXPECT_FALSE(g.ambiguous);
    EXPECT_FALSE(o.ambiguous);
    EXPECT_TRUE(g.whole());
  }
}

// With the scale fixed at 1, the search judging whole-pixel offsets one by
// one finds what the alignment search finds on bitmaps, on the captures its
// own tests use.
TEST(GridSearchTest, FixedScaleIsTheOffsetWindow) {
  const auto payload = random_payload(8);
  const Screen plain = frame_screen(payload.data(), 12);
  Screen black_border = plain;
  black_border.border = kPaintBlack;
  Capture flipped = shifted_capture_bytes(plain, -3, 2);
  set_capture_pixel(flipped, kGridColumnX[0] + 1, kGridRowY[0] + 2,
                    payload[0] & 0x80 ? kPaintBlack : kPaintGreen);
  Capture invalid = capture_bytes(plain);
  set_capture_pixel(invalid, kGridColumnX[17] - 2, kGridRowY[11] + 3,
                    Rgb{200, 10, 10});
  Capture noise = shifted_capture_bytes(black_border, 4, -5);
  std::mt19937 generator(11);
  for (int i = 0; i < 400; ++i)
    set_capture_pixel(noise, static_cast<int>(generator() % 640),
                      static_cast<int>(generator() % 480), Rgb{0, 0, 255});
  const Capture captures[] = {
      capture_bytes(plain),
      shifted_capture_bytes(plain, 5, -3),
      capture_bytes(black_border),
      shifted_capture_bytes(plain, 30, 0),
      flipped,
      invalid,
      noise,
      capture_bytes(frame_screen(payload.data(), {1, 2, 12, 0}))};
  for (std::size_t c = 0; c < std::size(captures); ++c)
    for (std::uint8_t frame :
         {std::uint8_t{0}, std::uint8_t{12}, std::uint8_t{13}}) {
      const OffsetWindow a = search_alignment(captures[c].data() + 54, frame);
      GridSearchOptions options;
      options.fixed_scale = true;
      options.frame_number = frame;
      const GridSearch g =
          search_offsets(capture_view(captures[c].data() + 54), options);
      EXPECT_EQ(g.decoding, a.decoding) << c << " " << int(frame);
      EXPECT_EQ(g.rest_room, a.rest_room) << c;
      EXPECT_EQ(g.found, a.decoding > 0);
      if (a.decoding == 0) continue;
      EXPECT_EQ(g.left, a.left) << c;
      EXPECT_EQ(g.right, a.right) << c;
      EXPECT_EQ(g.top, a.top) << c;
      EXPECT_EQ(g.bottom, a.bottom) << c;
      EXPECT_EQ(g.centre_dx, a.centre_dx) << c;
      EXPECT_EQ(g.centre_dy, a.centre_dy) << c;
      EXPECT_EQ(g.at_rest, a.at_rest) << c;
      EXPECT_EQ(g.best.bx, a.best_dx);
      EXPECT_EQ(g.best.by, a.best_dy);
      EXPECT_EQ(g.best_dx, a.best_dx) << c;
      EXPECT_EQ(g.best_dy, a.best_dy) << c;
      EXPECT_EQ(g.room, a.room) << c;
      EXPECT_EQ(g.whole(), a.whole()) << c;
      EXPECT_EQ(g.rest_inset(), a.rest_inset()) << c;
    }
}

// The same capture laid out three ways: bottom-up as stored, top-down, and
// top-down with padding after each row.
std::vector<std::vector<std::uint8_t>> capture_layouts(
    const Capture& capture, std::vector<FrameView>& views) {
  const std::uint8_t* stored = capture.data() + 54;
  views.push_back(capture_view(stored));
  std::vector<std::vector<std::uint8_t>> copies;
  for (std::size_t padding : {std::size_t{0}, std::size_t{40}}) {
    const std::size_t stride = kCaptureRowBytes + padding;
    std::vector<std::uint8_t> copy(stride * kCaptureHeight, 0xAB);
    for (std::size_t y = 0; y < kCaptureHeight; ++y)
      std::copy_n(stored + (kCaptureHeight - 1 - y) * kCaptureRowBytes,
                  kCaptureRowBytes,
                  copy.begin() + static_cast<std::ptrdiff_t>(y * stride));
    copies.push_back(std::move(copy));
  }
  for (std::size_t i = 0; i < copies.size(); ++i)
    views.push_back(FrameView{
        copies[i].data(), kCaptureWidth, kCaptureHeight,
        static_cast<std::ptrdiff_t>(copies[i].size() / kCaptureHeight)});
  return copies;
}

// A caller of search_grid at scale 1 on a 640 x 480 frame, whatever its
// rows' layout, gets the alignment search's figures, the best offset and
// its room among them: on a clean capture, a shifted one, one on a black
// border, one with a bad pixel under the grid at rest and one with a bad
// pixel where the window's centre samples.
TEST(GridSearchTest, FixedScaleOnACaptureGivesTheAlignmentFigures) {
  const auto payload = random_payload(9);
  const Screen screen = frame_screen(payload.data(), 4);
  Screen black_border = screen;
  black_border.border = kPaintBlack;
  const Capture shifted = shifted_capture_bytes(screen, 9, 0);
  const OffsetWindow window = search_alignment(shifted.data() + 54, 4);
  ASSERT_GT(window.decoding, 0);
  Capture holed = shifted;
  set_capture_pixel(holed, kGridColumnX[0] + window.centre_dx,
                    kGridRowY[0] + window.centre_dy, Rgb{200, 10, 0});
  Capture at_rest = capture_bytes(screen);
  set_capture_pixel(at_rest, kGridColumnX[3], kGridRowY[2], Rgb{0, 200, 200});
  struct Case {
    const char* what;
    Capture capture;
  };
  const Case cases[] = {
      {"clean", capture_bytes(screen)},
      {"shifted", shifted},
      {"shifted up and left", shifted_capture_bytes(screen, -6, -11)},
      {"black border", capture_bytes(black_border)},
      {"bad pixel at rest", at_rest},
      {"bad pixel at the centre", holed},
      {"shifted out of reach", shifted_capture_bytes(screen, 60, 0)}};
  int best_moved_off_centre = 0;
  for (const Case& c : cases)
    for (std::uint8_t frame : {std::uint8_t{0}, std::uint8_t{4}}) {
      const OffsetWindow a = search_alignment(c.capture.data() + 54, frame);
      std::vector<FrameView> views;
      const auto copies = capture_layouts(c.capture, views);
      GridSearchOptions options;
      options.fixed_scale = true;
      options.frame_number = frame;
      const GridSearch slow = search_offsets(views[0], options);
      for (std::size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(std::string(c.what) + ", layout " + std::to_string(v) +
                     ", frame " + std::to_string(frame));
        const GridSearch g = search_grid(views[v], options);
        EXPECT_EQ(g.found, a.decoding > 0);
        EXPECT_EQ(g.decoding, a.decoding);
        EXPECT_EQ(g.left, a.left);
        EXPECT_EQ(g.right, a.right);
        EXPECT_EQ(g.top, a.top);
        EXPECT_EQ(g.bottom, a.bottom);
        EXPECT_EQ(g.centre_dx, a.centre_dx);
        EXPECT_EQ(g.centre_dy, a.centre_dy);
        EXPECT_EQ(g.at_rest, a.at_rest);
        EXPECT_EQ(g.rest_room, a.rest_room);
        // The offset-by-offset search agrees with the bitmaps.
        EXPECT_EQ(g.decoding, slow.decoding);
        EXPECT_EQ(g.rest_room, slow.rest_room);
        EXPECT_EQ(g.ambiguous, slow.ambiguous);
        if (a.decoding == 0) {
          EXPECT_EQ(g.nearest_invalid_cells, slow.nearest_invalid_cells);
          EXPECT_EQ(g.nearest_cut, slow.nearest_cut);
          continue;
        }
        EXPECT_EQ(g.best_dx, a.best_dx);
        EXPECT_EQ(g.best_dy, a.best_dy);
        EXPECT_EQ(g.room, a.room);
        EXPECT_EQ(g.whole(), a.whole());
        EXPECT_EQ(g.rest_inset(), a.rest_inset());
        EXPECT_EQ(g.best.ax, 1);
        EXPECT_EQ(g.best.ay, 1);
        EXPECT_EQ(g.best.bx, a.best_dx);
        EXPECT_EQ(g.best.by, a.best_dy);
        EXPECT_EQ(g.room_x_pixels, a.room);
        EXPECT_EQ(g.room_y_pixels, a.room);
        EXPECT_EQ(g.frame, 4);
        EXPECT_TRUE(decodes_at(views[v], g.best, frame));
        EXPECT_EQ(g.best_dx, slow.best_dx);
        EXPECT_EQ(g.best_dy, slow.best_dy);
        EXPECT_EQ(g.room, slow.room);
      }
      if (a.decoding > 0 &&
          (a.best_dx != a.centre_dx || a.best_dy != a.centre_dy))
        ++best_moved_off_centre;
    }
  // The cases tell the best offset from the window's centre.
  EXPECT_GT(best_moved_off_centre, 0);
}

// At another scale the offsets are judged one by one, with the same rules:
// the best offset decodes, the grid moved from it by up to |room| every way
// decodes, and one step further some offset fails.
TEST(GridSearchTest, FixedScaleOnAnUpscaledFrameFindsTheRoomItTells) {
  const auto payload = random_payload(5);
  const Screen screen = frame_screen(payload.data(), 7);
  GridSearchOptions options;
  options.fixed_scale = true;
  options.fixed_ax = 1000.0 / (kGridColumns * kCanonicalCellWidth);
  options.fixed_ay = 760.0 / (kGridRows * kCanonicalCellHeight);
  // The screen lies 5 pixels right of and 3 above the grid at rest.
  ScreenPlacement p{0, 0, 1000, 760};
  p.left = (1280 - options.fixed_ax * kCaptureWidth) / 2 + 5 +
           options.fixed_ax * kCanonicalGridLeft;
  p.top = (960 - options.fixed_ay * kCaptureHeight) / 2 - 3 +
          options.fixed_ay * kCanonicalGridTop;
  const SimulatedFrame f =
      render_screen(screen, 1280, 960, p, Resampling::kNearest);
  const GridSearch g = search_grid(f.view(), options);
  ASSERT_TRUE(g.found);
  EXPECT_EQ(g.frame, 7);
  const GridSearch slow = search_offsets(f.view(), options);
  EXPECT_EQ(g.best_dx, slow.best_dx);
  EXPECT_EQ(g.room, slow.room);
  const auto decodes = [&](int dx, int dy) {
    GridGeometry t = g.best;
    t.bx += dx;
    t.by += dy;
    return decodes_at(f.view(), t, 7);
  };
  EXPECT_TRUE(decodes(0, 0));
  bool beyond_fails = false;
  for (int dy = -g.room - 1; dy <= g.room + 1; ++dy)
    for (int dx = -g.room - 1; dx <= g.room + 1; ++dx) {
      const bool inside = std::abs(dx) <= g.room && std::abs(dy) <= g.room;
      if (inside)
        EXPECT_TRUE(decodes(dx, dy)) << dx << " " << dy;
      else
        beyond_fails |= !decodes(dx, dy);
    }
  EXPECT_TRUE(beyond_fails);
  EXPECT_GE(g.room, 1);
}

}  // namespace
