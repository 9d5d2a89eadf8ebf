/*
 * Measures how far a map can be moved, in cells, while the frame still reads as the same cells,
 * and centres the map within that room. Moves are made on the canonical side, so a cell means the
 * same under any perspective. centre_camera_map() shifts the map and can hand its reaches to
 * centred_camera_room(), which then judges the room without searching again; camera_room()
 * measures it from scratch.
 */
#include "capture/camera_room.h"

#include <algorithm>

#include "capture/grid_room.h"

namespace {

// In cells: the coarse step, and the gap at which halving stops, an eighth of it.
constexpr double kRoomStep = 0.1;
constexpr double kRoomFine = 0.0125;

// How far a move along one axis reads the same, one way.
double reach(const FrameView& frame, const CameraMap& map,
             const CameraCells& cells, double su, double sv) {
  // A move of 0 is taken to read the same without a check, so |cells| must be what |map| itself
  // reads.
  double good = 0, bad = kMostCameraRoom + kRoomStep;
  // The first failure ends the walk, so a position further out that reads again does not count.
  // The small slack keeps rounding in the summed steps from dropping the last one.
  for (double t = kRoomStep; t <= kMostCameraRoom + 1e-9; t += kRoomStep) {
    if (!camera_reads_same(frame, move_lattice(map, su * t, sv * t), cells)) {
      bad = t;
      break;
    }
    good = t;
  }
  // Halves the gap between the last good and first bad move: good at 0.3 and bad at 0.4 tries 0.35
  // next. Skipped when no step failed, as |bad| then still lies beyond the limit.
  while (bad - good > kRoomFine && bad <= kMostCameraRoom) {
    const double t = (good + bad) / 2;
    (camera_reads_same(frame, move_lattice(map, su * t, sv * t), cells) ? good
                                                                        : bad) =
        t;
  }
  return good;
}

}  // namespace

double CameraRoom::least_cells() const {
  return std::min({u_low, u_high, v_low, v_high});
}

CameraMap move_lattice(const CameraMap& map, double du, double dv) {
  // The canonical point read moves by (du, dv) cells.
  return compose_axis(map, 1, du * kCanonicalCellWidth, 1,
                      dv * kCanonicalCellHeight);
}

CameraMap move_corner(const CameraMap& map, int corner, double du, double dv) {
  const double left = kCanonicalGridLeft, top = kCanonicalGridTop;
  const double right = left + kGridColumns * kCanonicalCellWidth;
  const double bottom = top + kGridRows * kCanonicalCellHeight;
  const std::array<MapPoint, 4> from = {
      MapPoint{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  std::array<MapPoint, 4> to = from;
  const auto k = static_cast<std::size_t>(corner & 3);
  to[k].x += du * kCanonicalCellWidth;
  to[k].y += dv * kCanonicalCellHeight;
  std::array<double, 9> p;
  CameraMap moved = map;
  // |p| holds three corners still and shifts the fourth, and acts before the map. If no homography
  // fits, the map comes back unmoved.
  if (homography_from(from, to, p)) moved.h = multiply(map.h, p);
  return moved;
}

namespace {

// The diagonal moves and each corner moved on its own, each way on each
// axis: whether every one reads the same.
bool moves_read_same(const FrameView& frame, const CameraMap& map,
                     const CameraCells& cells) {
  // Up to 20 readings, 4 diagonal and 16 of single corners, ending at the first that differs. They
  // catch what moves along one axis miss.
  const double k = kLeastRoomCells;
  for (int su = -1; su <= 1; su += 2)
    for (int sv = -1; sv <= 1; sv += 2)
      if (!camera_reads_same(frame, move_lattice(map, su * k, sv * k), cells))
        return false;
  for (int corner = 0; corner < 4; ++corner)
    for (int s = -1; s <= 1; s += 2)
      if (!camera_reads_same(frame, move_corner(map, corner, s * k, 0),
                             cells) ||
          !camera_reads_same(frame, move_corner(map, corner, 0, s * k), cells))
        return false;
  return true;
}

}  // namespace

CameraRoom camera_room(const FrameView& frame, const CameraMap& map,
                       const CameraCells& cells) {
  CameraRoom room;
  room.u_low = reach(frame, map, cells, -1, 0);
  room.u_high = reach(frame, map, cells, 1, 0);
  room.v_low = reach(frame, map, cells, 0, -1);
  room.v_high = reach(frame, map, cells, 0, 1);
  room.enough = room.least_cells() >= kLeastRoomCells &&
                moves_read_same(frame, map, cells);
  return room;
}

// |reaches| must come from centring this same map. Reaches of 0.2 and 0.4 become 0.3 each way, but
// that is computed, not measured, and the u reaches predate the v shift; so the least move is read
// again each way on both axes.
CameraRoom centred_camera_room(const FrameView& frame, const CameraMap& map,
                               const CameraCells& cells,
                               const CameraRoom& reaches) {
  CameraRoom room;
  room.u_low = room.u_high = (reaches.u_low + reaches.u_high) / 2;
  room.v_low = room.v_high = (reaches.v_low + reaches.v_high) / 2;
  const double k = kLeastRoomCells;
  room.enough = room.least_cells() >= k &&
                camera_reads_same(frame, move_lattice(map, -k, 0), cells) &&
                camera_reads_same(frame, move_lattice(map, k, 0), cells) &&
                camera_reads_same(frame, move_lattice(map, 0, -k), cells) &&
                camera_reads_same(frame, move_lattice(map, 0, k), cells) &&
                moves_read_same(frame, map, cells);
  return room;
}

void centre_camera_map(const FrameView& frame, CameraMap& map,
                       const CameraCells& cells, CameraRoom* reaches) {
  const double u_low = reach(frame, map, cells, -1, 0);
  const double u_high = reach(frame, map, cells, 1, 0);
  // Half the difference evens out the two sides: 0.2 low and 0.4 high move the map by 0.1. The v
  // reaches are measured only after this shift.
  map = move_lattice(map, (u_high - u_low) / 2, 0);
  const double v_low = reach(frame, map, cells, 0, -1);
  const double v_high = reach(frame, map, cells, 0, 1);
  map = move_lattice(map, 0, (v_high - v_low) / 2);
  if (reaches != nullptr) {
    reaches->u_low = u_low;
    reaches->u_high = u_high;
    reaches->v_low = v_low;
    reaches->v_high = v_high;
  }
}
