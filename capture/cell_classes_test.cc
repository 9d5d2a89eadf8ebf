#include "capture/cell_classes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_judge.h"
#include "capture/grid_search.h"
#include "capture/pixel_colour.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

// The straight-on camera chains whose pixels fail scantape's rule: the dim
// room, and the tripod with its exposure lowered until they do.
CameraPreset straight_chain(const std::string& name) {
  CameraPreset preset;
  if (name == "tripod_dark") {
    EXPECT_TRUE(find_camera_preset("tripod_straight", preset));
    preset.scene.sensor.exposure = -1.6;
  } else {
    EXPECT_TRUE(find_camera_preset(name, preset)) << name;
  }
  return preset;
}

// |screen| through |preset|'s camera as a JPEG still.
SimulatedFrame camera_still(const Screen& screen, const CameraPreset& preset,
                            unsigned variant) {
  SimulatedFrame f = camera_frame(screen, preset.scene, variant);
  EXPECT_TRUE(jpeg_round_trip(f, preset.jpeg_quality));
  return f;
}

// How many sampled cells of |screen| scantape's rule misreads at the true
// cell centres of |frame|.
int fixed_rule_misreads(const SimulatedFrame& frame, const Screen& screen,
                        const CameraTruth& truth) {
  int misread = 0;
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const ImagePoint p = truth.centres[cell];
    const int x = std::clamp(static_cast<int>(p.x), 0, frame.width - 1);
    const int y = std::clamp(static_cast<int>(p.y), 0, frame.height - 1);
    const int v = cell_value(frame.view().pixel(x, y));
    const int want = screen.cells[cell].green > 128 ? 1 : 0;
    if (v != want) ++misread;
  }
  return misread;
}

struct ChainCase {
  const char* chain;
  unsigned payload_variant;
  std::uint8_t frame;
};

// Each chain's stills fail scantape's rule, at the true centres as at any
// geometry the search tries; classed by their own light they read exactly,
// with a margin, at a grid on the true cells; and the capture painted from
// the classes reads the same under scantape's rule.
TEST(CellClassesTest, ReadsStraightCameraStillsExactly) {
  const ChainCase cases[] = {
      {"dim_room", 3, 1},    {"dim_room", 4, 2},    {"dim_room", 5, 3},
      {"tripod_dark", 6, 1}, {"tripod_dark", 7, 2}, {"tripod_dark", 8, 3},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(std::string(c.chain) + " frame " + std::to_string(c.frame));
    const CameraPreset preset = straight_chain(c.chain);
    const auto payload = random_payload(c.payload_variant);
    const Screen screen = frame_screen(payload.data(), c.frame);
    const SimulatedFrame still = camera_still(screen, preset, c.frame);
    const CameraTruth truth = camera_truth(preset.scene);
    EXPECT_GT(fixed_rule_misreads(still, screen, truth), 20);
    EXPECT_FALSE(search_grid(still.view(), GridSearchOptions{}).found);

    CellClasses classes;
    ClassesRead read;
    read_by_classes(still.view(), GridSearchOptions{}, classes, read);
    ASSERT_TRUE(read.classified);
    ASSERT_TRUE(read.search.found);
    EXPECT_EQ(read.search.frame, c.frame);
    EXPECT_TRUE(read.search.room_enough);
    EXPECT_TRUE(read.judgement.decodes_as(c.frame));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                           read.judgement.payload.begin()));
    EXPECT_GE(read.least_margin, kLeastClassMargin);
    std::printf("%s frame %u: margin %.2f at cell %d, room %.2f cells\n",
                c.chain, c.frame, read.least_margin, read.least_margin_cell,
                read.search.room_least_cells);
    // The grid found lies on the true cells: the first and last sampled
    // cells' centres map to within a quarter cell of the truth.
    const double cell_w = read.search.best.ax * kCanonicalCellWidth;
    for (const std::size_t cell : {std::size_t{0}, kSampledCells - 1}) {
      const double x = read.search.best.ax *
                           (kCanonicalGridLeft +
                            (static_cast<double>(cell % kGridColumns) + 0.5) *
                                kCanonicalCellWidth) +
                       read.search.best.bx;
      EXPECT_NEAR(x, truth.centres[cell].x, cell_w / 4) << "cell " << cell;
    }

    std::vector<std::uint8_t> painted(kCapturePixelDataBytes);
    paint_classed_capture(read.judgement,
                          std::span<std::uint8_t, kCapturePixelDataBytes>(
                              painted.data(), painted.size()));
    CellPixels cells;
    ASSERT_TRUE(capture_cell_pixels(painted.data(), 0, 0, cells));
    FrameJudgement again;
    judge_frame(cells, again);
    EXPECT_TRUE(again.decodes_as(c.frame));
    EXPECT_EQ(again.payload, read.judgement.payload);
    // Pure green and black only.
    for (std::size_t i = 0; i < painted.size(); i += 3) {
      ASSERT_EQ(painted[i], 0);
      ASSERT_EQ(painted[i + 2], 0);
      ASSERT_TRUE(painted[i + 1] == 0 || painted[i + 1] == 255);
    }
  }
}

// A picture of one flat colour, or of noise, shows no two populations:
// no block is classed, and the search finds nothing.
TEST(CellClassesTest, FlatAndNoisePicturesClassNothing) {
  for (const int level : {0, 40, 128, 255}) {
    SimulatedFrame f;
    f.width = 640;
    f.height = 480;
    f.pixels.assign(640 * 480 * 3, static_cast<std::uint8_t>(level));
    for (std::size_t i = 1; i < f.pixels.size(); i += 3)
      f.pixels[i] = static_cast<std::uint8_t>(std::min(255, level + 30));
    add_noise(f, 12, static_cast<unsigned>(level) + 1);
    CellClasses classes;
    ClassesRead read;
    read_by_classes(f.view(), GridSearchOptions{}, classes, read);
    EXPECT_FALSE(read.classified) << "level " << level;
    EXPECT_EQ(classes.two_population_blocks, 0) << "level " << level;
    EXPECT_FALSE(read.search.found) << "level " << level;
  }
}

// A grabber's frame is lit as scantape's rule wants: a cell its rule
// refuses there is damage, and the classes never read such a frame.
TEST(CellClassesTest, FramesInScantapesLightAreNeverClassed) {
  const auto payload = random_payload(41);
  Screen screen = frame_screen(payload.data(), 5);
  // A black cell spoilt red: the data are whole, the screen is not.
  for (std::size_t cell = 0; cell < kSampledCells; ++cell)
    if (screen.cells[cell].green < 128) {
      screen.cells[cell] = Rgb{20, 20, 210};
      break;
    }
  SimulatedFrame f = render_screen(screen, 1280, 960, {100, 120, 1080, 700},
                                   Resampling::kBilinear);
  blur_frame(f, 0.7);
  EXPECT_FALSE(search_grid(f.view(), GridSearchOptions{}).found);
  CellClasses classes;
  ClassesRead read;
  read_by_classes(f.view(), GridSearchOptions{}, classes, read);
  EXPECT_GT(classes.two_population_blocks, 0);
  EXPECT_TRUE(classes.scantape_light);
  EXPECT_FALSE(read.classified);
  EXPECT_FALSE(read.search.found);
}

// The threshold follows the light: a screen lit ever dimmer from left to
// right, its greens at the dark edge less green than its blacks at the
// bright one, so that no single threshold reads it; the classes do.
TEST(CellClassesTest, ThresholdFollowsUnevenLight) {
  const auto payload = random_payload(31);
  const Screen screen = frame_screen(payload.data(), 9);
  SimulatedFrame f = render_screen(screen, 960, 720, {80, 90, 800, 540},
                                   Resampling::kBilinear);
  blur_frame(f, 0.8);
  // Greenness of green cells from 170 down to 60 across the picture, of
  // black ones (a green tint) from 70 down to 25.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      std::uint8_t* p =
          f.pixels.data() + (static_cast<std::size_t>(y) * f.width + x) * 3;
      const double light = 1.0 - 0.65 * x / f.width;
      const bool green = p[1] > 128 && p[0] < 128 && p[2] < 128;
      const double g = green ? 200 * light : 40 + 70 * light;
      const double rb = green ? 30 * light : 40;
      p[0] = static_cast<std::uint8_t>(rb);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(rb);
    }
  add_noise(f, 3, 5);
  EXPECT_FALSE(search_grid(f.view(), GridSearchOptions{}).found);
  CellClasses classes;
  ClassesRead read;
  read_by_classes(f.view(), GridSearchOptions{}, classes, read);
  ASSERT_TRUE(read.search.found);
  EXPECT_TRUE(read.judgement.decodes_as(9));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                         read.judgement.payload.begin()));
}

// Whether the cells |screen| shows pass scantape's rule and the control
// block as some frame: a frame that does is no chance decode.
bool screen_decodes(const Screen& screen) {
  std::array<std::uint8_t, kPayloadBytes + kControlBytes> bytes = {};
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const Rgb& c = screen.cells[cell];
    if (c.blue >= 128 || c.red >= 128) return false;
    if (c.green > 128)
      bytes[cell / 8] =
          static_cast<std::uint8_t>(bytes[cell / 8] | kBitWeights[cell % 8]);
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < kPayloadBytes; ++i) sum += bytes[i];
  const unsigned stored =
      bytes[kPayloadBytes] * 256u + bytes[kPayloadBytes + 1];
  return bytes[kPayloadBytes + 2] != 0 && stored == sum;
}

// Camera frames that hold no screen that decodes: torn between two frames
// at a grid row, damaged in a few cells (flipped, or of another colour), flat
// (every cell black, every cell green), and no screen in the picture at all
// (the room, its green plant). Classed by their own light, none may give a
// payload.
TEST(CellClassesTest, CameraFramesWithoutAWholeScreenGiveNoPayload) {
  struct Made {
    std::string what;
    Screen screen;
    bool off_screen = false;
  };
  std::vector<Made> made;
  for (unsigned v = 0; v < 4; ++v) {
    const auto a = random_payload(100 + v);
    const auto b = random_payload(200 + v);
    const Screen first =
        frame_screen(a.data(), static_cast<std::uint8_t>(v + 1));
    const Screen second =
        frame_screen(b.data(), static_cast<std::uint8_t>(v + 2));
    Screen torn = second;
    const int row = 5 + 4 * static_cast<int>(v);
    std::copy(first.cells.begin() + row * kScreenColumns, first.cells.end(),
              torn.cells.begin() + row * kScreenColumns);
    made.push_back({"torn at row " + std::to_string(row), torn});
    Screen damaged = first;
    for (unsigned k = 0; k <= v; ++k) {
      Rgb& cell = damaged.cells[(37 + 211 * k) % kSampledCells];
      // Flipped, or another colour over a black cell: grey, red or blue.
      const Rgb others[] = {{150, 150, 150}, {20, 20, 210}, {210, 20, 20}};
      if (v % 2 == 0 || cell.green > 128)
        cell = cell.green > 128 ? kPaintBlack : kPaintGreen;
      else
        cell = others[k % 3];
    }
    made.push_back({std::to_string(v + 1) + " cells damaged", damaged});
  }
  Screen black;
  made.push_back({"every cell black", black});
  Screen green;
  green.cells.fill(kPaintGreen);
  made.push_back({"every cell green", green});
  made.push_back({"no screen in the picture",
                  frame_screen(random_payload(9).data(), 4), true});

  int frames = 0, wrong = 0, refused = 0;
  for (const char* chain : {"dim_room", "tripod_dark"}) {
    for (std::size_t i = 0; i < made.size(); ++i) {
      const Made& m = made[i];
      SCOPED_TRACE(std::string(chain) + ", " + m.what);
      CameraPreset preset = straight_chain(chain);
      if (m.off_screen) preset.scene.pose.aim_x = 1.3;
      // A whole screen only where the picture does not show it.
      if (m.off_screen)
        ASSERT_FALSE(camera_truth(preset.scene).inside);
      else
        ASSERT_FALSE(screen_decodes(m.screen));
      const SimulatedFrame still =
          camera_still(m.screen, preset, static_cast<unsigned>(i) + 1);
      CellClasses classes;
      ClassesRead read;
      read_by_classes(still.view(), GridSearchOptions{}, classes, read);
      ++frames;
      refused += read.search.refused;
      if (read.search.found) ++wrong;
      EXPECT_FALSE(read.search.found);
    }
  }
  std::printf(
      "%d camera frames without a whole screen, classed: %d chance "
      "decodes, %d refused for want of room\n",
      frames, wrong, refused);
}

}  // namespace
