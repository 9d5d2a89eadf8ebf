#ifndef SCANTAPE_CAPTURE_GRID_STRETCH_H_
#define SCANTAPE_CAPTURE_GRID_STRETCH_H_

// A recording, or a pile of pictures of one size, may show the sender's
// screen in more than one place: the picture is moved part of a cell,
// zoomed, or the stream changes size part way. Each run of shots that
// shares one grid is a stretch, judged at its own geometry, settled from
// its own first shots as the first stretch is. Two grids a whole cell or
// more apart at about the same scale are no new stretch: the screens
// cannot tell which is meant, and the shots are refused as split. A
// stretch's grid is settled on the searches of its first shots.

#include <span>

#include "capture/grid_geometry.h"
#include "capture/grid_search.h"

// The geometry that suits a whole chain best: among the found searches of
// its frames so far, the geometry that the most of them decode at with
// room enough (judged by each one's best geometry and room: it must lie
// kLeastRoomCells inside each one's region), and among those the one
// furthest from failing for the worst of them. |frames| gives how many do.
struct SettledGeometry {
  bool found = false;
  GridGeometry geometry;
  int frames = 0;
  // The least room, in frame pixels of offset, left to any of them.
  double room_pixels = 0;
  // The same in cells, on each axis.
  double room_x_cells = 0, room_y_cells = 0;
};

SettledGeometry settle_geometry(std::span<const GridSearch> searches);

// |g| moved by |columns| and |rows| of its cells at the same scale: what
// "a grid a whole cell away" means.
GridGeometry moved_by_cells(const GridGeometry& g, int columns, int rows);

// Whether |a| places the cells a whole cell or more from where |b| does,
// at about the same scale: two grids that cannot both be meant.
bool whole_cells_apart(const GridGeometry& a, const GridGeometry& b);

// Whether a shot that does not decode at |settled| but whose own search
// gave |search| starts a stretch of its own: the search found a grid that
// is not ambiguous, and that is not a whole cell or more from |settled| at
// about the same scale.
bool starts_stretch(const GridGeometry& settled, const GridSearch& search);

// Searched grids this close are taken for one: the cells' centre within
// kSameGridCells of a cell on each axis, the scale within kSameGridScale.
constexpr double kSameGridCells = 0.3;
constexpr double kSameGridScale = 0.01;

// Whether |a| and |b| place the cells within kSameGridCells and
// kSameGridScale of each other: two searches of one stretch.
bool same_grid(const GridGeometry& a, const GridGeometry& b);

// Whether a shot whose search found no geometry still shows a grid: its
// nearest miss, inside the picture, read every sampled cell valid and only
// the control block failed, as a damaged or half-redrawn screen does.
// Frames like this after the last one that decodes may be frames lost. A
// control block that names frame 0 is no frame's: a blank or idle screen,
// all black, reads every cell valid and its sum of 0 matches, and is not
// one.
bool shows_grid(const GridSearch& search);

#endif  // SCANTAPE_CAPTURE_GRID_STRETCH_H_
