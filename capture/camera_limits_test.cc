// The limits of a camera's pictures that the manuals give, held on stills
// of the tripod chain (1920 x 1080, yaw 6 and pitch 4 degrees, slight
// barrel, JPEG 95) with one parameter changed: a point just inside each
// limit reads exactly, and a point well beyond one is refused, never read
// as another payload. The sweep behind the limits is
// bench/camera_limits_bench.cc; these stills are made as it makes them.

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "capture/camera_search.h"
#include "capture/frame_decoder.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

// One still: the chain's scene and JPEG quality, changed by a case.
struct Still {
  CameraScene scene;
  int quality = 95;
};

struct LimitCase {
  const char* name;
  void (*change)(Still&);
  // Read exactly, or refused.
  bool reads;
  unsigned variant;
};

// Named by its name in failures.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// Cells |cell| pixels wide at the chain's 1920 x 1080, by the distance.
void cells_by_distance(Still& s, double cell) {
  s.scene.pose.fill = cell * 40 / s.scene.width;
}

// Cells |cell| pixels wide by the picture's size, the screen filling as
// much of it as in the chain.
void cells_by_size(Still& s, double cell) {
  s.scene.width = static_cast<int>(cell * 40 / s.scene.pose.fill + 0.5);
  s.scene.height = s.scene.width * 9 / 16;
}

class CameraLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(CameraLimits, ReadsInsideAndRefusesBeyond) {
  const LimitCase& c = GetParam();
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("tripod_keystone", preset));
  Still still{preset.scene, preset.jpeg_quality};
  c.change(still);
  still.scene.pose =
      shaken_pose(still.scene.pose, preset.shot_shake, c.variant);
  const auto payload = random_payload(c.variant);
  const auto shown = static_cast<std::uint8_t>(1 + c.variant % 200);
  SimulatedFrame f =
      camera_frame(frame_screen(payload.data(), shown), still.scene, c.variant);
  ASSERT_TRUE(jpeg_round_trip(f, still.quality));
  CameraSearch search;
  search_camera(f.view(), 0, search);
  std::printf("%s (%d x %d): %s, %d areas, %d lattices, %d without room\n",
              c.name, f.width, f.height,
              !search.found                           ? "refused"
              : search.cells.rule == CellRule::kFixed ? "read by the rule"
                                                      : "read by own light",
              search.areas, search.lattices, search.refused);
  // Never a payload that was not shown.
  if (search.found) {
    EXPECT_EQ(search.frame, shown) << c.name;
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                           search.cells.judgement.payload.begin()))
        << c.name;
  }
  EXPECT_EQ(search.found, c.reads) << c.name;
}

// The limits as the manuals give them: cells of 4 pixels, at 1920 x 1080
// (the screen far off, beside the room's plant) and where the screen fills
// the picture as much as the chain's, lens blur of 6 pixels, motion blur
// of 15, any roll, JPEG quality 10, exposure -3.5 to +4 EV (near -1 EV,
// where the green lies at scantape's own threshold, read by the picture's
// own light).
const LimitCase kCases[] = {
    {"cells_6px_by_distance", [](Still& s) { cells_by_distance(s, 6); }, true,
     11},
    {"cells_4_5px_by_distance", [](Still& s) { cells_by_distance(s, 4.5); },
     true, 29},
    {"cells_4px_by_distance", [](Still& s) { cells_by_distance(s, 4); }, true,
     44},
    {"cells_4_5px_by_size", [](Still& s) { cells_by_size(s, 4.5); }, true, 12},
    {"cells_4px_by_size", [](Still& s) { cells_by_size(s, 4); }, true, 13},
    {"blur_5px", [](Still& s) { s.scene.sensor.blur = 5; }, true, 14},
    {"motion_12px",
     [](Still& s) {
       s.scene.sensor.motion_length = 12;
       s.scene.sensor.motion_angle = 20;
     },
     true, 15},
    {"roll_45", [](Still& s) { s.scene.pose.roll = 45; }, true, 16},
    {"roll_135", [](Still& s) { s.scene.pose.roll = 135; }, true, 17},
    {"roll_210", [](Still& s) { s.scene.pose.roll = 210; }, true, 18},
    {"roll_300", [](Still& s) { s.scene.pose.roll = 300; }, true, 19},
    {"jpeg_10", [](Still& s) { s.quality = 10; }, true, 20},
    {"exposure_minus_0_5", [](Still& s) { s.scene.sensor.exposure = -0.5; },
     true, 21},
    {"exposure_minus_1", [](Still& s) { s.scene.sensor.exposure = -1; }, true,
     80200},
    {"exposure_minus_3_5", [](Still& s) { s.scene.sensor.exposure = -3.5; },
     true, 28},
    {"exposure_plus_3_5", [](Still& s) { s.scene.sensor.exposure = 3.5; }, true,
     22},
    // Well beyond: refused.
    {"cells_2_5px_by_size", [](Still& s) { cells_by_size(s, 2.5); }, false, 23},
    {"blur_12px", [](Still& s) { s.scene.sensor.blur = 12; }, false, 24},
    {"motion_40px",
     [](Still& s) {
       s.scene.sensor.motion_length = 40;
       s.scene.sensor.motion_angle = 20;
     },
     false, 25},
    {"exposure_minus_5", [](Still& s) { s.scene.sensor.exposure = -5; }, false,
     26},
    {"exposure_plus_5", [](Still& s) { s.scene.sensor.exposure = 5; }, false,
     27},
};

INSTANTIATE_TEST_SUITE_P(Stills, CameraLimits, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
