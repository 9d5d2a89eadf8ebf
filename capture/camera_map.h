#ifndef SCANTAPE_CAPTURE_CAMERA_MAP_H_
#define SCANTAPE_CAPTURE_CAMERA_MAP_H_

// Where the sender's screen lies in a camera's picture: a homography from
// the canonical 640 x 480 capture's positions to the undistorted picture,
// then one radial lens term about the picture's centre. A point at
// undistorted offset d from the centre lands at d * (1 + k1 * r^2), r being
// |d| in half-diagonals of the picture: barrel below 0, pincushion above.
// The axis-aligned GridGeometry is its special case (a homography that only
// scales and moves each axis, no lens), mapped to the very same pixels.

#include <array>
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
bool undistorted_point(const CameraMap& map, MapPoint p, MapPoint& out);

// The lens alone: an undistorted picture point to where it is seen.
MapPoint distort_point(const CameraMap& map, MapPoint undistorted);

// The inverse of distort_point(); false past the fold of a strong barrel.
bool undistort_point(const CameraMap& map, MapPoint seen, MapPoint& out);

// Where canonical point |p| is seen in the picture.
bool map_point(const CameraMap& map, MapPoint p, MapPoint& out);

// The canonical point seen at picture point |seen|: the inverse of
// map_point().
bool unmap_point(const CameraMap& map, MapPoint seen, MapPoint& out);

// The picture pixel that judges canonical pixel (|x|, |y|): the one under
// the mapped centre of that pixel, as mapped_column() and mapped_row() give
// for an axis-aligned map. False when it falls outside a |width| x
// |height| picture.
bool map_pixel(const CameraMap& map, std::int32_t x, std::int32_t y,
               std::int32_t width, std::int32_t height, std::int32_t& px,
               std::int32_t& py);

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
