/*
 * Builds, composes and inverts the maps that carry canonical capture positions into a camera's
 * picture, and reads frames through them. A point passes the homography first and the lens second,
 * so the way back undoes the lens before the homography. The cell reader and the rectifier both
 * choose pixels with map_pixel(), which is why a rectified frame holds the very pixels judged at
 * the same map.
 */
#include "capture/camera_map.h"

#include <algorithm>
#include <cmath>

#include "capture/sampling_grid.h"

CameraMap camera_lens(std::int32_t width, std::int32_t height, double k1) {
  CameraMap map;
  map.k1 = k1;
  map.centre_x = width / 2.0;
  map.centre_y = height / 2.0;
  // At least 1, so that the lens functions do not divide by zero for an empty picture.
  map.half_diagonal = std::max(1.0, std::hypot(map.centre_x, map.centre_y));
  return map;
}

CameraMap camera_map_of(const GridGeometry& geometry, std::int32_t width,
                        std::int32_t height) {
  CameraMap map = camera_lens(width, height, 0);
  // Geometry {2, 10, 3, -5} takes canonical (100, 100) to (210, 295); the last row keeps W at 1.
  map.h = {geometry.ax, 0, geometry.bx, 0, geometry.ay, geometry.by, 0, 0, 1};
  return map;
}

// The comparisons are exact, so a fitted map that is upright only to within rounding does not
// count.
bool axis_aligned(const CameraMap& map) {
  return map.k1 == 0 && map.h[1] == 0 && map.h[3] == 0 && map.h[6] == 0 &&
         map.h[7] == 0 && map.h[8] == 1;
}

bool unmap_point(const CameraMap& map, MapPoint seen, MapPoint& out) {
  MapPoint u;
  std::array<double, 9> inverse;
  if (!undistort_point(map, seen, u) || !invert(map.h, inverse)) return false;
  // The copy lets undistorted_point() apply the inverse. Its W is the reciprocal of the forward
  // one, so points in front of the camera keep W above 0.
  CameraMap back = map;
  back.h = inverse;
  return undistorted_point(back, u, out);
}

// Stops at the first cell outside the frame with the earlier ones already filled in, so |cells| is
// complete only on true.
bool camera_cell_pixels(const FrameView& frame, const CameraMap& map,
                        CellPixels& cells) {
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    std::int32_t px = 0, py = 0;
    if (!map_pixel(map, kGridColumnX[cell % kGridColumns],
                   kGridRowY[cell / kGridColumns], frame.width, frame.height,
                   px, py))
      return false;
    cells[cell] = frame.pixel(px, py);
  }
  return true;
}

void rectify_camera_frame(
    const FrameView& frame, const CameraMap& map,
    std::span<std::uint8_t, kCapturePixelDataBytes> pixels) {
  for (std::int32_t y = 0; y < kCaptureHeight; ++y)
    for (std::int32_t x = 0; x < kCaptureWidth; ++x) {
      std::uint8_t* out = pixels.data() + pixel_offset({x, y});
      std::int32_t px = 0, py = 0;
      if (map_pixel(map, x, y, frame.width, frame.height, px, py)) {
        const std::uint8_t* in = frame.pixel(px, py);
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      } else {
        out[0] = out[1] = out[2] = 0;
      }
    }
}

CameraMap compose_axis(const CameraMap& map, double sx, double tx, double sy,
                       double ty) {
  CameraMap out = map;
  // Multiplying on the right moves the canonical point before the map: with scale 2 and offset 10,
  // tx = 16 gives 2x + 42, not 2x + 26.
  out.h = multiply(map.h, {sx, 0, tx, 0, sy, ty, 0, 0, 1});
  return out;
}

std::array<MapPoint, 4> cell_area_corners(const CameraMap& map) {
  const double left = kCanonicalGridLeft, top = kCanonicalGridTop;
  const double right = left + kGridColumns * kCanonicalCellWidth;
  const double bottom = top + kGridRows * kCanonicalCellHeight;
  const std::array<MapPoint, 4> canonical = {
      MapPoint{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  std::array<MapPoint, 4> seen{};
  for (std::size_t i = 0; i < 4; ++i) map_point(map, canonical[i], seen[i]);
  return seen;
}

std::array<double, 9> multiply(const std::array<double, 9>& a,
                               const std::array<double, 9>& b) {
  std::array<double, 9> m{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      m[r * 3 + c] =
          a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  return m;
}

bool invert(const std::array<double, 9>& m, std::array<double, 9>& out) {
  const double c0 = m[4] * m[8] - m[5] * m[7];
  const double c1 = m[5] * m[6] - m[3] * m[8];
  const double c2 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  // Written as a negated test so that a NaN determinant is refused too; |out| is then left as it
  // was.
  if (!(std::abs(det) > 1e-300) || !std::isfinite(det)) return false;
  out = {c0 / det,
         (m[2] * m[7] - m[1] * m[8]) / det,
         (m[1] * m[5] - m[2] * m[4]) / det,
         c1 / det,
         (m[0] * m[8] - m[2] * m[6]) / det,
         (m[2] * m[3] - m[0] * m[5]) / det,
         c2 / det,
         (m[1] * m[6] - m[0] * m[7]) / det,
         (m[0] * m[4] - m[1] * m[3]) / det};
  return true;
}

bool homography_from(const std::array<MapPoint, 4>& from,
                     const std::array<MapPoint, 4>& to,
                     std::array<double, 9>& h) {
  // The 8 x 8 system of the four correspondences, h[8] = 1, solved by
  // Gaussian elimination with partial pivoting.
  double a[8][9] = {};
  // Each pair gives two rows, with the division by W multiplied out: (2, 3) going to u = 5 gives
  // 2, 3, 1, 0, 0, 0, -10, -15 and right side 5.
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
    double* r0 = a[2 * i];
    double* r1 = a[2 * i + 1];
    const double row0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
    const double row1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
    std::copy(row0, row0 + 9, r0);
    std::copy(row1, row1 + 9, r1);
  }
  for (std::size_t c = 0; c < 8; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < 8; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    if (!(std::abs(a[pivot][c]) > 1e-12)) return false;
    if (pivot != c)
      for (std::size_t k = 0; k < 9; ++k) std::swap(a[c][k], a[pivot][k]);
    // Clears the column above the pivot as well as below, so each unknown is then one division,
    // with no back substitution.
    for (std::size_t r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (std::size_t i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1;
  return true;
}
