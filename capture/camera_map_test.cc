#include "capture/camera_map.h"

#include <cmath>

#include <gtest/gtest.h>

#include "capture/sampling_grid.h"

namespace {

// Every canonical pixel that the grid samples lands on the very pixel that
// today's axis-aligned map gives, for scales and offsets of every kind.
TEST(CameraMapTest, AxisAlignedMapIsTodaysGridExactly) {
  const GridGeometry geometries[] = {{1, 0, 1, 0},
                                     {3.0, 0.5, 2.25, -17.3},
                                     {0.5, 33.25, 0.75, 12.125},
                                     {6.8, -140.7, 4.5, 3.3}};
  for (const GridGeometry& g : geometries) {
    const CameraMap map = camera_map_of(g, 4000, 3000);
    EXPECT_TRUE(axis_aligned(map));
    for (std::int32_t x = -3; x < kCaptureWidth + 3; ++x)
      for (const std::int32_t y : kGridRowY) {
        std::int32_t px = 0, py = 0;
        map_pixel(map, x, y, 1 << 20, 1 << 20, px, py);
        ASSERT_EQ(px, mapped_column(g, x)) << x;
        ASSERT_EQ(py, mapped_row(g, y)) << y;
      }
  }
}

// The same cell pixels as geometry_cell_pixels(), and the same refusal at
// the picture's edge.
TEST(CameraMapTest, AxisAlignedCellPixelsAreTheGridsCellPixels) {
  std::vector<std::uint8_t> pixels(1280 * 960 * 3);
  const FrameView frame{pixels.data(), 1280, 960, 1280 * 3};
  CellPixels a, b;
  FrameEdge cut;
  const GridGeometry inside{2, 1.5, 2, -3.25};
  ASSERT_TRUE(geometry_cell_pixels(frame, inside, a, cut));
  ASSERT_TRUE(camera_cell_pixels(frame, camera_map_of(inside, 1280, 960), b));
  EXPECT_EQ(a, b);
  const GridGeometry off{2, 200, 2, 0};
  EXPECT_FALSE(geometry_cell_pixels(frame, off, a, cut));
  EXPECT_FALSE(camera_cell_pixels(frame, camera_map_of(off, 1280, 960), b));
}

CameraMap tilted(double k1) {
  CameraMap map = camera_lens(1920, 1080, k1);
  const std::array<MapPoint, 4> from = {
      MapPoint{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  const std::array<MapPoint, 4> to = {
      MapPoint{420, 160}, {1530, 230}, {1480, 930}, {380, 860}};
  EXPECT_TRUE(homography_from(from, to, map.h));
  return map;
}

// map_point() then unmap_point() gives the canonical point back, with the
// lens and without, and the homography passes through its four points.
TEST(CameraMapTest, RoundTrip) {
  for (const double k1 : {0.0, -0.12, 0.08}) {
    const CameraMap map = tilted(k1);
    for (double x = -20; x <= 660; x += 37)
      for (double y = -20; y <= 500; y += 29) {
        MapPoint seen, back;
        ASSERT_TRUE(map_point(map, {x, y}, seen));
        ASSERT_TRUE(unmap_point(map, seen, back));
        EXPECT_NEAR(back.x, x, 1e-6);
        EXPECT_NEAR(back.y, y, 1e-6);
      }
  }
  MapPoint corner;
  ASSERT_TRUE(undistorted_point(tilted(0.05), {640, 480}, corner));
  EXPECT_NEAR(corner.x, 1480, 1e-6);
  EXPECT_NEAR(corner.y, 930, 1e-6);
}

// The lens moves a point along its radius by 1 + k1 r^2, r counted in
// half-diagonals, and undistort_point() inverts it; a barrel folds back
// beyond where the radial map stops growing, and is refused there.
TEST(CameraMapTest, LensInverse) {
  const CameraMap map = camera_lens(1920, 1080, -0.1);
  const double half = std::hypot(960.0, 540.0);
  const MapPoint seen = distort_point(map, {960 + half, 540});
  EXPECT_NEAR(seen.x, 960 + half * 0.9, 1e-9);
  EXPECT_NEAR(seen.y, 540, 1e-12);
  for (double x = 0; x <= 1920; x += 160)
    for (double y = 0; y <= 1080; y += 120) {
      MapPoint u;
      ASSERT_TRUE(undistort_point(map, {x, y}, u));
      const MapPoint again = distort_point(map, u);
      EXPECT_NEAR(again.x, x, 1e-6);
      EXPECT_NEAR(again.y, y, 1e-6);
    }
  const CameraMap strong = camera_lens(1920, 1080, -0.5);
  MapPoint u;
  EXPECT_FALSE(undistort_point(strong, {960 + 1.5 * half, 540}, u));
}

// The corners of the cell area are the canonical grid's, mapped.
TEST(CameraMapTest, CornersOfTheCellArea) {
  const GridGeometry g{2, 10, 3, -5};
  const auto corners = cell_area_corners(camera_map_of(g, 1280, 1440));
  EXPECT_NEAR(corners[0].x, 2 * kCanonicalGridLeft + 10, 1e-9);
  EXPECT_NEAR(corners[0].y, 3 * kCanonicalGridTop - 5, 1e-9);
  EXPECT_NEAR(corners[2].x,
              2 * (kCanonicalGridLeft + 40 * kCanonicalCellWidth) + 10, 1e-9);
  EXPECT_NEAR(corners[2].y,
              3 * (kCanonicalGridTop + 25 * kCanonicalCellHeight) - 5, 1e-9);
}

}  // namespace
