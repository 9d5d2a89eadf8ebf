#include "capture/camera_frames.h"

#include <gtest/gtest.h>

namespace {

// A search that decoded as frame 3 with its cell area's corners at
// |corners| (top left, top right, bottom right, bottom left) and lens |k1|.
CameraSearch found_at(std::array<MapPoint, 4> corners, double k1 = 0) {
  CameraSearch search;
  search.found = true;
  search.frame = 3;
  search.corners = corners;
  search.map.k1 = k1;
  return search;
}

// 40 x 25 cells of 16 x 16 pixels from (100, 50).
constexpr std::array<MapPoint, 4> kUpright = {
    {{100, 50}, {740, 50}, {740, 450}, {100, 450}}};

TEST(CameraFramesTest, AnUprightScreenWithNoLensIsAGrabbersNotACamerasOne) {
  EXPECT_FALSE(camera_screen_found(found_at(kUpright)));
  // Off by a tenth of a cell at one corner: still upright.
  auto nudged = kUpright;
  nudged[2].x += 1.6;
  nudged[3].y -= 1.6;
  EXPECT_FALSE(camera_screen_found(found_at(nudged)));
}

TEST(CameraFramesTest, PerspectiveRollOrALensMakeItACamerasScreen) {
  struct Case {
    const char* what;
    std::array<MapPoint, 4> corners;
    double k1;
  };
  const Case cases[] = {
      // The right edge a cell shorter than the left: a turn about the
      // vertical axis.
      {"yaw", {{{100, 50}, {740, 58}, {740, 442}, {100, 450}}}, 0},
      {"roll", {{{100, 50}, {740, 90}, {715, 490}, {75, 450}}}, 0},
      {"upside down", {{{740, 450}, {100, 450}, {100, 50}, {740, 50}}}, 0},
      {"barrel lens", kUpright, -0.03},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(camera_screen_found(found_at(c.corners, c.k1))) << c.what;
}

TEST(CameraFramesTest, NothingFoundOrNoFrameIsNoScreen) {
  CameraSearch search =
      found_at({{{100, 50}, {740, 58}, {740, 442}, {100, 450}}});
  search.found = false;
  EXPECT_FALSE(camera_screen_found(search));
  search.found = true;
  search.frame = 0;
  EXPECT_FALSE(camera_screen_found(search));
}

TEST(CameraFramesTest,
     TheCameraSearchIsTriedOnTheFirstFailingFrameThenEvery4th) {
  const bool due[] = {false, true,  false, false, false,
                      true,  false, false, false, true};
  for (std::size_t k = 0; k < std::size(due); ++k)
    EXPECT_EQ(camera_try_due(k), due[k]) << k;
}

}  // namespace
