#include "capture/grid_stretch.h"

#include <cmath>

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
         search.nearest_cut == FrameEdge::kNone;
}
