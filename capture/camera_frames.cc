/*
 * Tells a screen seen at an angle or through a lens from an upright one, and carries a found map
 * from frame to frame. The caller keeps that map and its flag between calls; the search result is
 * reset on each call.
 */
#include "capture/camera_frames.h"

#include <cmath>

#include "capture/grid_geometry.h"

bool camera_try_due(std::size_t failing) {
  // True for counts 1, 1 + kCameraEveryFrames and so on; testing for zero first keeps the unsigned
  // subtraction from wrapping.
  return failing >= 1 && (failing - 1) % kCameraEveryFrames == 0;
}

bool camera_screen_found(const CameraSearch& search) {
  if (!search.found || search.frame == 0) return false;
  // Top left, top right, bottom right, bottom left of the sender's screen.
  const auto& c = search.corners;
  const double cell_x = (c[1].x - c[0].x) / kGridColumns;
  const double cell_y = (c[3].y - c[0].y) / kGridRows;
  // A turned or mirrored screen can give a zero or negative cell size, which would make the
  // tolerances below meaningless.
  if (!(cell_x > 0 && cell_y > 0) || std::abs(search.map.k1) > kNoLens)
    return true;
  const bool upright =
      std::abs(c[0].y - c[1].y) <= kAxisAlignedCells * cell_y &&
      std::abs(c[3].y - c[2].y) <= kAxisAlignedCells * cell_y &&
      std::abs(c[0].x - c[3].x) <= kAxisAlignedCells * cell_x &&
      std::abs(c[1].x - c[2].x) <= kAxisAlignedCells * cell_x;
  return !upright;
}

bool shows_camera_screen(const FrameView& frame, CameraSearch& search) {
  search = CameraSearch{};
  search_camera(frame, 0, search);
  return camera_screen_found(search);
}

bool judge_camera_frame_at(const FrameView& frame, CameraMap& previous,
                           bool& has_previous, CameraSearch& search) {
  search = CameraSearch{};
  if (has_previous) {
    bool followed = false;
    follow_camera(frame, previous, 0, search, followed);
  } else {
    search_camera(frame, 0, search);
  }
  // Returning here skips the update, so has_previous stays set once a frame has succeeded.
  if (!search.found || search.frame == 0) return false;
  previous = search.map;
  has_previous = true;
  return true;
}
