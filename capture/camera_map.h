#ifndef SCANTAPE_CAPTURE_CAMERA_MAP_H_
#define SCANTAPE_CAPTURE_CAMERA_MAP_H_

// Where the sender's screen lies in a camera's picture: a homography from
// the canonical 640 x 480 capture's positions to the undistorted picture,
// then one radial lens term about the picture's centre. A point at
// undistorted offset d from the centre lands at d * (1 + k1 * r^2), r being
// |d| in half-diagonals of the picture: barrel below 0, pincushion above.
// The axis-aligned GridGeometry is its special case (a homography that only
// scales and moves each axis, no lens), mapped to the very same pixels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "capture/frame_judge.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"

// A point in picture or capture coordinates: pixel (i, j) covers [i, i + 1)
// x [j, j + 1).
struct MapPoint {
  double x = 0;
  double y = 0;
};

// Newton steps of the lens inverse, and the least slope of the radial map
// before its fold.
constexpr int kUndistortSteps = 8;
constexpr double kLeastLensSlope = 0.05;
// Far outside any picture: clamped so that conversions stay defined.
constexpr double kFarOutside = 1.0e9;

struct CameraMap {
  // Row-major 3 x 3: canonical (x, y, 1) to undistorted (X, Y, W).
  std::array<double, 9> h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double k1 = 0;
  // The lens centre (the picture's) and its half-diagonal, in pixels.
  double centre_x = 0;
  double centre_y = 0;
  double half_diagonal = 1;
};

// The lens of a |width| x |height| picture with term |k1| and no
// perspective yet: the identity homography.
CameraMap camera_lens(std::int32_t width, std::int32_t height, double k1);

// |geometry| as a camera map of a |width| x |height| picture: its scales
// and offsets, no lens.
CameraMap camera_map_of(const GridGeometry& geometry, std::int32_t width,
                        std::int32_t height);

// Whether the map is |geometry|'s special case: no lens, no perspective,
// no rotation.
bool axis_aligned(const CameraMap& map);

// The undistorted position of canonical point |p|; false where the
// homography sends it to infinity or behind.
inline bool undistorted_point(const CameraMap& map, MapPoint p, MapPoint& out) {
  const auto& h = map.h;
  const double w = h[6] * p.x + h[7] * p.y + h[8];
  if (!(w > 1e-12)) return false;
  out.x = (h[0] * p.x + h[1] * p.y + h[2]) / w;
  out.y = (h[3] * p.x + h[4] * p.y + h[5]) / w;
  return std::isfinite(out.x) && std::isfinite(out.y);
}

// The lens alone: an undistorted picture point to where it is seen.
inline MapPoint distort_point(const CameraMap& map, MapPoint u) {
  if (map.k1 == 0) return u;
  const double dx = u.x - map.centre_x, dy = u.y - map.centre_y;
  const double r2 =
      (dx * dx + dy * dy) / (map.half_diagonal * map.half_diagonal);
  const double scale = 1 + map.k1 * r2;
  return {map.centre_x + dx * scale, map.centre_y + dy * scale};
}

// The inverse of distort_point(); false past the fold of a strong barrel.
inline bool undistort_point(const CameraMap& map, MapPoint seen,
                            MapPoint& out) {
  if (map.k1 == 0) {
    out = seen;
    return true;
  }
  const double dx = seen.x - map.centre_x, dy = seen.y - map.centre_y;
  const double rd = std::sqrt(dx * dx + dy * dy) / map.half_diagonal;
  if (rd == 0) {
    out = seen;
    return true;
  }
  double ru = rd;
  for (int i = 0; i < kUndistortSteps; ++i) {
    const double slope = 1 + 3 * map.k1 * ru * ru;
    if (slope <= kLeastLensSlope) return false;
    const double step = (ru + map.k1 * ru * ru * ru - rd) / slope;
    ru -= step;
    if (std::abs(step) < 1e-13) break;
  }
  if (!(ru > 0) || std::abs(ru + map.k1 * ru * ru * ru - rd) > 1e-9)
    return false;
  const double scale = ru / rd;
  out = {map.centre_x + dx * scale, map.centre_y + dy * scale};
  return true;
}

// Where canonical point |p| is seen in the picture.
inline bool map_point(const CameraMap& map, MapPoint p, MapPoint& out) {
  MapPoint u;
  if (!undistorted_point(map, p, u)) return false;
  out = distort_point(map, u);
  return true;
}

// The canonical point seen at picture point |seen|: the inverse of
// map_point().
bool unmap_point(const CameraMap& map, MapPoint seen, MapPoint& out);

// The picture pixel that judges canonical pixel (|x|, |y|): the one under
// the mapped centre of that pixel, as mapped_column() and mapped_row() give
// for an axis-aligned map. False when it falls outside a |width| x
// |height| picture.
inline bool map_pixel(const CameraMap& map, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height, std::int32_t& px,
                      std::int32_t& py) {
  MapPoint seen;
  // The same sums, in the same order, as mapped_column() and mapped_row()
  // for an axis-aligned map: its pixels are exactly theirs.
  if (!map_point(map,
                 {static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5},
                 seen))
    return false;
  px = static_cast<std::int32_t>(
      std::floor(std::clamp(seen.x, -kFarOutside, kFarOutside)));
  py = static_cast<std::int32_t>(
      std::floor(std::clamp(seen.y, -kFarOutside, kFarOutside)));
  return px >= 0 && py >= 0 && px < width && py < height;
}

// The pixel of a |width| x |height| picture that point |p| lies in; false
// when it lies outside (or is not a number).
inline bool picture_pixel(MapPoint p, std::int32_t width, std::int32_t height,
                          std::int32_t& x, std::int32_t& y) {
  if (!(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height)) return false;
  x = static_cast<std::int32_t>(p.x);
  y = static_cast<std::int32_t>(p.y);
  return true;
}

// The pixels that judge each sampled cell at |map|; false when one falls
// outside the frame.
bool camera_cell_pixels(const FrameView& frame, const CameraMap& map,
                        CellPixels& cells);

// The homography with canonical point |p| moved first: |map| composed with
// x' = sx * x + tx, y' = sy * y + ty on the canonical side.
CameraMap compose_axis(const CameraMap& map, double sx, double tx, double sy,
                       double ty);

// Where the cell area's corners are seen: top left, top right, bottom
// right, bottom left of the sender's screen (the canonical grid's corners).
std::array<MapPoint, 4> cell_area_corners(const CameraMap& map);

// The frame as the canonical capture under |map|: pixel data of
// kCapturePixelDataBytes stored bottom-up, each canonical pixel copied from
// the picture pixel under its mapped centre (black outside), so that its
// sample pixels are exactly those judged at |map|: a frame that
// scantape's rule reads there is never repainted.
void rectify_camera_frame(
    const FrameView& frame, const CameraMap& map,
    std::span<std::uint8_t, kCapturePixelDataBytes> pixels);

// 3 x 3 row-major matrix helpers, for the fits.
std::array<double, 9> multiply(const std::array<double, 9>& a,
                               const std::array<double, 9>& b);
bool invert(const std::array<double, 9>& m, std::array<double, 9>& out);

// The homography taking the four points |from| to |to|; false when three
// of them lie on a line.
bool homography_from(const std::array<MapPoint, 4>& from,
                     const std::array<MapPoint, 4>& to,
                     std::array<double, 9>& h);

#endif  // SCANTAPE_CAPTURE_CAMERA_MAP_H_
