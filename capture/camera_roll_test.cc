// The camera search, one parameter at a time on the tripod's still: any
// roll of the camera, and the smallest cells it reads.

#include <cstdio>

#include <gtest/gtest.h>

#include "capture/camera_search.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

bool reads_exactly(const CameraScene& scene, unsigned variant) {
  const auto payload = random_payload(variant);
  SimulatedFrame f =
      camera_frame(frame_screen(payload.data(), 12), scene, variant);
  EXPECT_TRUE(jpeg_round_trip(f, 95));
  CameraSearch search;
  search_camera(f.view(), 0, search);
  return search.found && search.frame == 12 &&
         std::equal(payload.begin(), payload.end(),
                    search.cells.judgement.payload.begin());
}

// The screen turned any way in the picture is read as it is.
TEST(CameraRollAndCellsTest, AnyRoll) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("tripod_keystone", preset));
  // Filling less of the picture, so that the turned screen stays inside.
  preset.scene.pose.fill = 0.3;
  for (const double roll :
       {0.0, 17.0, 45.0, 90.0, 150.0, 180.0, 233.0, 270.0, 315.0}) {
    CameraScene scene = preset.scene;
    scene.pose.roll = roll;
    EXPECT_TRUE(reads_exactly(scene, static_cast<unsigned>(roll) + 1))
        << "roll " << roll;
  }
}

// Cells of 8 pixels are read; the smallest cells read are printed.
TEST(CameraRollAndCellsTest, SmallCells) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("tripod_keystone", preset));
  double smallest = 0;
  for (const double cell : {12.0, 10.0, 8.0, 7.0, 6.0, 5.0, 4.0}) {
    CameraScene scene = preset.scene;
    scene.pose.fill = cell * 40 / scene.width;
    scene.sensor.blur = 0.5;
    if (!reads_exactly(scene, static_cast<unsigned>(cell * 10))) break;
    smallest = cell;
  }
  std::printf("smallest cells read: %.0f pixels wide\n", smallest);
  EXPECT_GT(smallest, 0);
  EXPECT_LE(smallest, 8);
}

}  // namespace
