#include "capture/grid_room.h"

#include <algorithm>
#include <cstddef>

namespace {

// Room is measured up to this many cells each way: beyond half a cell the
// grid reads the neighbouring cells, the same only on a repeated pattern.
constexpr double kMostRoomCells = 0.6;
// Steps of the walk that measures it: coarse, then halved down to fine.
constexpr double kRoomCoarseStep = 0.1;
constexpr double kRoomFineStep = 0.005;

// One parameter of a geometry moved by |t| cells: the offset of one axis
// (in cells of that axis), or its scale about the grid's centre (in cells
// moved at the outermost sampled cells).
struct Move {
  bool x_axis = true;
  bool offset = true;
};

GridGeometry moved(const GridGeometry& g, Move move, double t) {
  GridGeometry m = g;
  double& a = move.x_axis ? m.ax : m.ay;
  double& b = move.x_axis ? m.bx : m.by;
  const double a0 = a, b0 = b;
  const double cell = move.x_axis ? kCanonicalCellWidth : kCanonicalCellHeight;
  if (move.offset) {
    b = b0 + t * a0 * cell;
  } else {
    const double centre =
        move.x_axis ? kCanonicalGridCentreX : kCanonicalGridCentreY;
    const double outer =
        move.x_axis ? kOutermostColumnCells : kOutermostRowCells;
    a = a0 * (1 + t / outer);
    b = a0 * centre + b0 - a * centre;
  }
  return m;
}

// How far |move| may take |g| each way, in cells, while the frame reads
// |values|: coarse steps until one fails, then halving between the last
// that read and the first that failed.
void reach(const FrameView& frame, const GridGeometry& g, Move move,
           const CellValues& values, double& low, double& high) {
  double reached[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? -1 : 1;
    double good = 0, bad = kMostRoomCells + kRoomCoarseStep;
    for (double t = kRoomCoarseStep; t < kMostRoomCells + kRoomCoarseStep / 2;
         t += kRoomCoarseStep) {
      if (!reads_same(frame, moved(g, move, sign * t), values)) {
        bad = t;
        break;
      }
      good = t;
    }
    while (bad - good > kRoomFineStep) {
      const double t = (good + bad) / 2;
      (reads_same(frame, moved(g, move, sign * t), values) ? good : bad) = t;
    }
    reached[side] = good;
  }
  low = reached[0];
  high = reached[1];
}

constexpr Move kMoves[4] = {
    {true, true}, {false, true}, {true, false}, {false, false}};

}  // namespace

double GridRoom::least_cells() const {
  return std::min({x_cells, y_cells, x_scale_cells, y_scale_cells});
}

void centre_region(const FrameView& frame, GridGeometry& g,
                   const CellValues& values) {
  for (const Move move : kMoves) {
    double low = 0, high = 0;
    reach(frame, g, move, values, low, high);
    g = moved(g, move, (high - low) / 2);
  }
}

GridRoom room_of(const FrameView& frame, const GridGeometry& g,
                 const CellValues& values) {
  GridRoom room;
  room.inside = grid_inside(g, frame.width, frame.height);
  double least[4];
  for (std::size_t i = 0; i < 4; ++i) {
    double low = 0, high = 0;
    reach(frame, g, kMoves[i], values, low, high);
    least[i] = std::min(low, high);
  }
  room.x_cells = least[0];
  room.y_cells = least[1];
  room.x_scale_cells = least[2];
  room.y_scale_cells = least[3];
  room.x_pixels = least[0] * g.ax * kCanonicalCellWidth;
  room.y_pixels = least[1] * g.ay * kCanonicalCellHeight;
  room.x_percent = least[2] / kOutermostColumnCells * 100;
  room.y_percent = least[3] / kOutermostRowCells * 100;
  room.enough = room.inside && room.least_cells() >= kLeastRoomCells;
  // The walks go along one parameter at a time: the offsets at the bound
  // both ways at once must read the same too.
  const double k = kLeastRoomCells;
  for (double sx = -1; sx <= 1 && room.enough; sx += 2)
    for (double sy = -1; sy <= 1 && room.enough; sy += 2)
      room.enough = reads_same(
          frame, moved(moved(g, kMoves[0], sx * k), kMoves[1], sy * k), values);
  return room;
}

GridRoom measure_room(const FrameView& frame, const GridGeometry& geometry,
                      std::uint8_t frame_number) {
  const Trial trial = try_geometry(frame, geometry, frame_number);
  if (!trial.decodes) return GridRoom{};
  GridRoom room = room_of(frame, geometry, trial.values);
  room.decodes = true;
  room.frame = trial.frame;
  return room;
}
