#include "capture/grid_stretch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/grid_room.h"

namespace {

// Scales within this fraction count as about the same for a whole-cell
// move: across the 20 cells from the grid's centre to its edge they part
// by half a cell at most. Beyond it, the picture was zoomed or the stream
// changed size, and the grid moved with it is a stretch of its own.
constexpr double kSameScale = 0.025;
// Three quarters of a cell at the grid's centre is taken as a whole one.
constexpr double kWholeCell = 0.75;

// How far |a| places the grid's centre from where |b| does, in |b|'s cells.
void centre_moves(const GridGeometry& a, const GridGeometry& b, double& cells_x,
                  double& cells_y) {
  cells_x = std::abs((a.ax - b.ax) * kCanonicalGridCentreX + a.bx - b.bx) /
            (b.ax * kCanonicalCellWidth);
  cells_y = std::abs((a.ay - b.ay) * kCanonicalGridCentreY + a.by - b.by) /
            (b.ay * kCanonicalCellHeight);
}

}  // namespace

bool whole_cells_apart(const GridGeometry& a, const GridGeometry& b) {
  if (std::abs(a.ax - b.ax) > kSameScale * b.ax ||
      std::abs(a.ay - b.ay) > kSameScale * b.ay)
    return false;
  double cells_x = 0, cells_y = 0;
  centre_moves(a, b, cells_x, cells_y);
  return cells_x >= kWholeCell || cells_y >= kWholeCell;
}

bool starts_stretch(const GridGeometry& settled, const GridSearch& search) {
  return search.found && !search.ambiguous &&
         !whole_cells_apart(search.best, settled);
}

bool same_grid(const GridGeometry& a, const GridGeometry& b) {
  if (std::abs(a.ax - b.ax) > kSameGridScale * b.ax ||
      std::abs(a.ay - b.ay) > kSameGridScale * b.ay)
    return false;
  double cells_x = 0, cells_y = 0;
  centre_moves(a, b, cells_x, cells_y);
  return cells_x <= kSameGridCells && cells_y <= kSameGridCells;
}

bool shows_grid(const GridSearch& search) {
  return !search.found && search.nearest_invalid_cells == 0 &&
         search.nearest_cut == FrameEdge::kNone &&
         search.nearest_control[2] != 0;  // the frame number
}

SettledGeometry settle_geometry(std::span<const GridSearch> searches) {
  std::vector<GridGeometry> candidates;
  std::vector<double> axs, bxs, ays, bys;
  for (const GridSearch& s : searches) {
    if (!s.found || s.ambiguous) continue;
    candidates.push_back(s.best);
    axs.push_back(s.best.ax);
    ays.push_back(s.best.ay);
    // Offsets compared at the grid's centre, where scale moves nothing.
    bxs.push_back(s.best.ax * kCanonicalGridCentreX + s.best.bx);
    bys.push_back(s.best.ay * kCanonicalGridCentreY + s.best.by);
  }
  SettledGeometry settled;
  if (candidates.empty()) return settled;
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(),
                     v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2),
                     v.end());
    return v[v.size() / 2];
  };
  GridGeometry middle;
  middle.ax = median(axs);
  middle.ay = median(ays);
  middle.bx = median(bxs) - middle.ax * kCanonicalGridCentreX;
  middle.by = median(bys) - middle.ay * kCanonicalGridCentreY;
  candidates.insert(candidates.begin(), middle);
  // A search's room left at |c|, in cells of offset on each axis: what its
  // region reaches beyond |c|, less the room a decode needs in scale.
  constexpr double kLeastScalePercentX =
      kLeastRoomCells / kOutermostColumnCells * 100;
  constexpr double kLeastScalePercentY =
      kLeastRoomCells / kOutermostRowCells * 100;
  for (const GridGeometry& c : candidates) {
    int frames = 0;
    double least = 0, least_x = 0, least_y = 0;
    for (const GridSearch& s : searches) {
      if (!s.found || s.ambiguous) continue;
      const GridGeometry& b = s.best;
      const double off_x = std::abs((c.ax * kCanonicalGridCentreX + c.bx) -
                                    (b.ax * kCanonicalGridCentreX + b.bx));
      const double off_y = std::abs((c.ay * kCanonicalGridCentreY + c.by) -
                                    (b.ay * kCanonicalGridCentreY + b.by));
      const double scale_x = std::abs(c.ax / b.ax - 1) * 100;
      const double scale_y = std::abs(c.ay / b.ay - 1) * 100;
      const double room_x = s.room_x_pixels - off_x;
      const double room_y = s.room_y_pixels - off_y;
      const double cells_x = room_x / (b.ax * kCanonicalCellWidth);
      const double cells_y = room_y / (b.ay * kCanonicalCellHeight);
      if (cells_x < kLeastRoomCells || cells_y < kLeastRoomCells ||
          s.room_x_percent - scale_x < kLeastScalePercentX ||
          s.room_y_percent - scale_y < kLeastScalePercentY)
        continue;
      const double room = std::min(room_x, room_y);
      const bool first = frames++ == 0;
      least = first ? room : std::min(least, room);
      least_x = first ? cells_x : std::min(least_x, cells_x);
      least_y = first ? cells_y : std::min(least_y, cells_y);
    }
    if (frames > settled.frames || (frames == settled.frames && frames > 0 &&
                                    least > settled.room_pixels)) {
      settled.found = true;
      settled.geometry = c;
      settled.frames = frames;
      settled.room_pixels = least;
      settled.room_x_cells = least_x;
      settled.room_y_cells = least_y;
    }
  }
  return settled;
}

GridGeometry moved_by_cells(const GridGeometry& g, int columns, int rows) {
  GridGeometry moved = g;
  moved.bx += columns * g.ax * kCanonicalCellWidth;
  moved.by += rows * g.ay * kCanonicalCellHeight;
  return moved;
}
