#include "capture/camera_room.h"

#include <algorithm>

#include "capture/grid_room.h"

namespace {

constexpr double kRoomStep = 0.1;
constexpr double kRoomFine = 0.0125;

// How far a move along one axis reads the same, one way.
double reach(const FrameView& frame, const CameraMap& map,
             const CameraCells& cells, double su, double sv) {
  double good = 0, bad = kMostCameraRoom + kRoomStep;
  for (double t = kRoomStep; t <= kMostCameraRoom + 1e-9; t += kRoomStep) {
    if (!camera_reads_same(frame, move_lattice(map, su * t, sv * t), cells)) {
      bad = t;
      break;
    }
    good = t;
  }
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
  if (homography_from(from, to, p)) moved.h = multiply(map.h, p);
  return moved;
}

CameraRoom camera_room(const FrameView& frame, const CameraMap& map,
                       const CameraCells& cells) {
  CameraRoom room;
  room.u_low = reach(frame, map, cells, -1, 0);
  room.u_high = reach(frame, map, cells, 1, 0);
  room.v_low = reach(frame, map, cells, 0, -1);
  room.v_high = reach(frame, map, cells, 0, 1);
  room.enough = room.least_cells() >= kLeastRoomCells;
  const double k = kLeastRoomCells;
  for (int su = -1; su <= 1 && room.enough; su += 2)
    for (int sv = -1; sv <= 1 && room.enough; sv += 2)
      room.enough =
          camera_reads_same(frame, move_lattice(map, su * k, sv * k), cells);
  // Every corner moved each way on each axis on its own.
  for (int corner = 0; corner < 4 && room.enough; ++corner)
    for (int s = -1; s <= 1 && room.enough; s += 2)
      room.enough =
          camera_reads_same(frame, move_corner(map, corner, s * k, 0), cells) &&
          camera_reads_same(frame, move_corner(map, corner, 0, s * k), cells);
  return room;
}

void centre_camera_map(const FrameView& frame, CameraMap& map,
                       const CameraCells& cells) {
  const double u_low = reach(frame, map, cells, -1, 0);
  const double u_high = reach(frame, map, cells, 1, 0);
  map = move_lattice(map, (u_high - u_low) / 2, 0);
  const double v_low = reach(frame, map, cells, 0, -1);
  const double v_high = reach(frame, map, cells, 0, 1);
  map = move_lattice(map, 0, (v_high - v_low) / 2);
}
