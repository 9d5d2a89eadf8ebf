#include "capture/camera_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "capture/camera_screen.h"
#include "capture/grid_geometry.h"
#include "capture/lattice_fit.h"
#include "capture/lattice_start.h"
#include "capture/sampling_grid.h"

namespace {

// The lattice is read this many cells beyond the candidate area each way,
// for where its cells meet the border.
constexpr int kExtentMargin = 12;
// Edges count where their two cells differ by this share of the gap
// between the screen's two populations.
constexpr double kEdgeContrastShare = 0.35;
// A candidate whose populations lie closer than this shows no cells.
constexpr double kLeastScreenGap = 12;
constexpr double kBox = kCameraCellBox;
// A followed lattice's cell area is looked for this many cells about where
// the last frame's lay.
constexpr int kFollowReach = 2;
// A followed lattice is measured across one cell in this many along each
// line: a thousand edge points or so, plenty for the nine terms of a map
// already near.
constexpr int kFollowEdgeStep = 2;
// Cells narrower than this many pixels of the reduced copy are looked for
// again on a finer copy; a candidate area there whose corners lie within
// this many cells of one tried already is the same area.
constexpr double kLeastReducedCell = 3;
constexpr double kSameAreaCells = 1;

// The mean greenness and brightness of lattice cell (i, j) at |cell_map|.
bool lattice_light(const FrameView& frame, const CameraMap& cell_map, int i,
                   int j, double& green, double& light) {
  // The centre and a step along each axis mapped, the points between
  // taken along straight lines, as the cells' light is measured.
  MapPoint centre, across, down;
  if (!map_point(cell_map, {i + 0.5, j + 0.5}, centre) ||
      !map_point(cell_map, {i + 0.5 + kBox, j + 0.5}, across) ||
      !map_point(cell_map, {i + 0.5, j + 0.5 + kBox}, down))
    return false;
  const double ax = across.x - centre.x, ay = across.y - centre.y;
  const double dx = down.x - centre.x, dy = down.y - centre.y;
  int g = 0, b = 0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      const MapPoint seen{centre.x + x * ax + y * dx,
                          centre.y + x * ay + y * dy};
      std::int32_t px = 0, py = 0;
      if (!picture_pixel(seen, frame.width, frame.height, px, py)) return false;
      const std::uint8_t* p = frame.pixel(px, py);
      g += p[1] - std::max(p[0], p[2]);
      b += std::max({p[0], p[1], p[2]});
    }
  green = g / 9.0;
  light = b / 9.0;
  return true;
}

// The two populations of the lattice's cells in [0, n) x [0, m): threshold
// of greenness, the gap, and the brightness midway between them.
struct Populations {
  double threshold = 0, gap = 0, light = 0;
};

Populations lattice_populations(const FrameView& frame,
                                const CameraMap& cell_map, int n, int m) {
  std::vector<double> g, b;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      double green = 0, light = 0;
      if (!lattice_light(frame, cell_map, i, j, green, light)) continue;
      g.push_back(green);
      b.push_back(light);
    }
  Populations p;
  if (g.empty()) return p;
  double t = 0;
  for (const double v : g) t += v;
  t /= static_cast<double>(g.size());
  double low = 0, high = 0, low_light = 0, high_light = 0;
  for (int step = 0; step < 8; ++step) {
    double s[2] = {0, 0}, l[2] = {0, 0};
    int c[2] = {0, 0};
    for (std::size_t k = 0; k < g.size(); ++k) {
      const int side = g[k] > t ? 1 : 0;
      s[side] += g[k];
      l[side] += b[k];
      ++c[side];
    }
    if (c[0] == 0 || c[1] == 0) return p;
    low = s[0] / c[0];
    high = s[1] / c[1];
    low_light = l[0] / c[0];
    high_light = l[1] / c[1];
    t = (low + high) / 2;
  }
  p.threshold = t;
  p.gap = high - low;
  p.light = (low_light + high_light) / 2;
  return p;
}

// Where the 40 x 25 cells lie in the fitted lattice: the window of cells
// that are green or dark (a screen's) whose surrounding ring is neither
// (the border), wide (40 along u) or tall.
struct Window {
  int u0 = 0, v0 = 0;
  bool wide = true;
  int score = -1;
};

// Which lattice cells of [u0, u0 + cols) x [v0, v0 + rows) look like a
// screen's (green or dark against the populations): 1 a screen's cell, 0
// not, -1 outside the picture (and outside the cells looked at).
struct Likeness {
  int u0 = 0, v0 = 0, cols = 0, rows = 0;
  std::vector<int> cells;
  int at(int i, int j) const {
    i -= u0;
    j -= v0;
    if (i < 0 || j < 0 || i >= cols || j >= rows) return -1;
    return cells[static_cast<std::size_t>(j * cols + i)];
  }
};

Likeness likeness(const FrameView& frame, const CameraMap& cell_map, int u0,
                  int v0, int cols, int rows, const Populations& p) {
  Likeness like{u0, v0, cols, rows,
                std::vector<int>(static_cast<std::size_t>(cols * rows), -1)};
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      double g = 0, b = 0;
      if (lattice_light(frame, cell_map, u0 + i, v0 + j, g, b))
        like.cells[static_cast<std::size_t>(j * cols + i)] =
            g > p.threshold || b <= p.light ? 1 : 0;
    }
  return like;
}

// The score of the w x h window at (u0, v0): its cells that look like a
// screen's and those of the ring about it that do not (the border); -1
// where a cell of it lies outside the picture.
int window_score(const Likeness& like, int u0, int v0, int w, int h) {
  int score = 0;
  for (int j = v0; j < v0 + h; ++j)
    for (int i = u0; i < u0 + w; ++i) {
      const int k = like.at(i, j);
      if (k < 0) return -1;
      score += k;
    }
  for (int i = u0 - 1; i <= u0 + w; ++i)
    score += (like.at(i, v0 - 1) == 0) + (like.at(i, v0 + h) == 0);
  for (int j = v0; j < v0 + h; ++j)
    score += (like.at(u0 - 1, j) == 0) + (like.at(u0 + w, j) == 0);
  return score;
}

Window best_window(const FrameView& frame, const CameraMap& cell_map, int n,
                   int m, const Populations& p) {
  const int e = kExtentMargin;
  const Likeness like =
      likeness(frame, cell_map, -e, -e, n + 2 * e, m + 2 * e, p);
  Window best;
  for (int wide = 1; wide >= 0; --wide) {
    const int w = wide != 0 ? kGridColumns : kGridRows;
    const int h = wide != 0 ? kGridRows : kGridColumns;
    for (int v0 = -e; v0 + h <= m + e; ++v0)
      for (int u0 = -e; u0 + w <= n + e; ++u0) {
        const int score = window_score(like, u0, v0, w, h);
        if (score > best.score) {
          best.score = score;
          best.u0 = u0;
          best.v0 = v0;
          best.wide = wide != 0;
        }
      }
  }
  return best;
}

// Whether, of the windows of 40 x 25 cells within kFollowReach cells of
// the lattice's origin, the one at the origin looks most like the sender's
// screen (as best_window() scores them): the cell area is where the last
// frame's was.
bool window_stays(const FrameView& frame, const CameraMap& cell_map,
                  const Populations& p) {
  const int e = kFollowReach + 1;
  const Likeness like = likeness(frame, cell_map, -e, -e, kGridColumns + 2 * e,
                                 kGridRows + 2 * e, p);
  const int origin = window_score(like, 0, 0, kGridColumns, kGridRows);
  if (origin < 0) return false;
  for (int v0 = -kFollowReach; v0 <= kFollowReach; ++v0)
    for (int u0 = -kFollowReach; u0 <= kFollowReach; ++u0)
      if ((u0 != 0 || v0 != 0) &&
          window_score(like, u0, v0, kGridColumns, kGridRows) > origin)
        return false;
  return true;
}

// The canonical map of the window turned by |turn| quarters clockwise.
CameraMap canonical_map(const CameraMap& cell_map, const Window& w, int turn) {
  const std::array<double, 9> to_cells = {
      1 / kCanonicalCellWidth,
      0,
      -kCanonicalGridLeft / kCanonicalCellWidth,
      0,
      1 / kCanonicalCellHeight,
      -kCanonicalGridTop / kCanonicalCellHeight,
      0,
      0,
      1};
  const double u0 = w.u0, v0 = w.v0;
  std::array<double, 9> r{};
  switch (turn & 3) {
    case 0:
      r = {1, 0, u0, 0, 1, v0, 0, 0, 1};
      break;
    case 2:
      r = {-1, 0, u0 + kGridColumns, 0, -1, v0 + kGridRows, 0, 0, 1};
      break;
    case 1:
      r = {0, -1, u0 + kGridRows, 1, 0, v0, 0, 0, 1};
      break;
    default:
      r = {0, 1, u0, -1, 0, v0 + kGridColumns, 0, 0, 1};
      break;
  }
  CameraMap map = cell_map;
  map.h = multiply(cell_map.h, multiply(r, to_cells));
  return map;
}

// The initial lattice of a candidate area: its corners the cell area's.
CameraMap guess_of(const FrameView& frame, const ScreenQuad& quad, int& n,
                   int& m) {
  const auto& q = quad.corners;
  const auto len = [](const MapPoint& a, const MapPoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
  };
  const double lu = len(q[0], q[1]) + len(q[3], q[2]);
  const double lv = len(q[0], q[3]) + len(q[1], q[2]);
  n = lu >= lv ? kGridColumns : kGridRows;
  m = lu >= lv ? kGridRows : kGridColumns;
  CameraMap map = camera_lens(frame.width, frame.height, 0);
  const std::array<MapPoint, 4> cells = {
      MapPoint{0, 0},
      {static_cast<double>(n), 0},
      {static_cast<double>(n), static_cast<double>(m)},
      {0, static_cast<double>(m)}};
  homography_from(cells, q, map.h);
  return map;
}

}  // namespace

namespace {

// Where the lattice moved whole reads the same cells is a patch, not a
// cross: where the cells are a few pixels wide, a cell's corner pixels,
// between three other cells, read otherwise before its edges do, and the
// middle of the patch along each axis may lie near one of its corners.
// The patch is sampled at kPatchStep cells, within the reaches along the
// axes (|room|, about |map|) and at most kPatchSteps steps each way, and
// |map| moved to the sampled point farthest from any that reads otherwise
// or lies outside (by the larger of the two axes' distances), the nearest
// the axes' middle of those. False when that is the middle itself.
constexpr double kPatchStep = 0.05;
constexpr int kPatchSteps = 6;

bool patch_middle(const FrameView& frame, const CameraRoom& room,
                  const CameraCells& cells, CameraMap& map) {
  const auto steps = [](double reach) {
    return std::min(kPatchSteps,
                    static_cast<int>(std::floor(reach / kPatchStep + 1e-6)));
  };
  const int i0 = -steps(room.u_low), i1 = steps(room.u_high);
  const int j0 = -steps(room.v_low), j1 = steps(room.v_high);
  const int nu = i1 - i0 + 1, nv = j1 - j0 + 1;
  std::vector<char> reads(static_cast<std::size_t>(nu * nv), 0);
  const auto at = [&](int i, int j) -> char& {
    return reads[static_cast<std::size_t>((j - j0) * nu + (i - i0))];
  };
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const CameraMap moved = move_lattice(map, i * kPatchStep, j * kPatchStep);
      const bool same =
          (i == 0 && j == 0) || camera_reads_same(frame, moved, cells);
      at(i, j) = same ? 1 : 0;
    }
  int best = 0, best_i = 0, best_j = 0;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      if (at(i, j) == 0) continue;
      int clear = std::min({i - i0 + 1, i1 - i + 1, j - j0 + 1, j1 - j + 1});
      for (int b = j0; b <= j1; ++b)
        for (int a = i0; a <= i1; ++a)
          if (at(a, b) == 0)
            clear = std::min(clear, std::max(std::abs(a - i), std::abs(b - j)));
      const bool nearer =
          std::abs(i) + std::abs(j) < std::abs(best_i) + std::abs(best_j);
      if (clear > best || (clear == best && nearer)) {
        best = clear;
        best_i = i;
        best_j = j;
      }
    }
  if (best_i == 0 && best_j == 0) return false;
  map = move_lattice(map, best_i * kPatchStep, best_j * kPatchStep);
  return true;
}

// Judges the cells read at |map| with room, as decode_at_camera_map().
bool decode_cells_at(const FrameView& frame, const CameraMap& map,
                     std::uint8_t frame_number, const CameraCells& cells,
                     CameraSearch& search) {
  CameraMap centre = map;
  CameraRoom reaches;
  centre_camera_map(frame, centre, cells, &reaches);
  CameraCells there;
  bool same = false;
  if (cells.rule == CellRule::kFixed)
    same = read_camera_cells(frame, centre, frame_number, there);
  else
    same = class_cells_at(frame, centre, there);
  CameraRoom room;
  if (!same || there.rule != cells.rule || there.values != cells.values) {
    // The middle reads otherwise: the map as it was, its room measured.
    centre = map;
    there = cells;
    room = camera_room(frame, centre, there);
  } else {
    room = centred_camera_room(frame, centre, there, reaches);
  }
  CameraMap middle = centre;
  if (!room.enough && patch_middle(frame, room, there, middle)) {
    // Read again there, as at the axes' middle.
    CameraCells again;
    const bool read =
        cells.rule == CellRule::kFixed
            ? read_camera_cells(frame, middle, frame_number, again)
            : class_cells_at(frame, middle, again);
    if (read && again.rule == there.rule && again.values == there.values)
      there = again;
    centre = middle;
    room = camera_room(frame, centre, there);
  }
  if (!room.enough) {
    ++search.refused;
    return false;
  }
  search.found = true;
  search.map = centre;
  search.cells = there;
  search.frame = there.judgement.control[2];
  search.room = room;
  search.corners = cell_area_corners(centre);
  return true;
}

}  // namespace

bool decode_at_camera_map(const FrameView& frame, const CameraMap& map,
                          std::uint8_t frame_number, CameraSearch& search,
                          CameraCells* read) {
  CameraCells own_read;
  CameraCells& cells = read != nullptr ? *read : own_read;
  cells = CameraCells{};
  if (!read_camera_cells(frame, map, frame_number, cells)) return false;
  if (!cells.judgement.decodes(frame_number)) {
    // A control block that names frame 0 is no frame's (a blank screen).
    if (cells.judgement.invalid_cells == 0 && cells.judgement.control[2] != 0)
      search.shows_screen = true;
    return false;
  }
  if (decode_cells_at(frame, map, frame_number, cells, search)) return true;
  if (cells.rule != CellRule::kFixed) return false;
  // scantape's rule reads the cells here but on the edge of its threshold
  // (a dark or bright exposure), so the maps around read otherwise: read
  // by the picture's own light, which counts only where it reads the very
  // same frame, and judged with room again. No reading beyond the fixed
  // rule's is tried.
  CameraCells own;
  if (!class_cells_at(frame, map, own) || own.values != cells.values ||
      !own.judgement.decodes(frame_number))
    return false;
  return decode_cells_at(frame, map, frame_number, own, search);
}

void follow_camera(const FrameView& frame, const CameraMap& previous,
                   std::uint8_t frame_number, CameraSearch& search,
                   bool& followed, bool search_lost) {
  search = CameraSearch{};
  followed = false;
  // The previous map in cell coordinates: cell (c, r) of the screen is
  // cell (c, r) of the lattice.
  CameraMap cell_map =
      compose_axis(previous, kCanonicalCellWidth, kCanonicalGridLeft,
                   kCanonicalCellHeight, kCanonicalGridTop);
  const Populations first =
      lattice_populations(frame, cell_map, kGridColumns, kGridRows);
  if (first.gap >= kLeastScreenGap) {
    // The hand moves the lattice by a fraction of a cell from one frame to
    // the next: every edge is measured at once about the last map and
    // fitted, with the field summed only where edges are measured.
    GreenField field;
    green_points(frame, field);
    LatticeSpan span;
    span.u0 = -1;
    span.u1 = kGridColumns + 1;
    span.v0 = -1;
    span.v1 = kGridRows + 1;
    span.centre_u = kGridColumns / 2.0;
    span.centre_v = kGridRows / 2.0;
    span.step = kFollowEdgeStep;
    LatticeFit start;
    start.fitted = true;
    start.cell_map = cell_map;
    const LatticeFit fit = grow_lattice(
        field, start, span, kEdgeContrastShare * first.gap, kLatticeStages);
    if (fit.fitted && fit.rms_cells <= kMostLatticeError) {
      Window w;
      const CameraMap map = canonical_map(fit.cell_map, w, 0);
      CameraCells cells;
      if (decode_at_camera_map(frame, map, frame_number, search, &cells)) {
        search.fit_error_cells = fit.rms_cells;
        followed = true;
        return;
      }
      // The lattice is found where it was, and so is the cell area, and
      // every cell reads, yet as no frame: a torn redraw, half one screen
      // and half the next. A search afresh would read this very lattice
      // again, one more try at the sum for nothing.
      if (cells.inside && cells.judgement.invalid_cells == 0 &&
          !cells.judgement.decodes(frame_number)) {
        const Populations p =
            lattice_populations(frame, fit.cell_map, kGridColumns, kGridRows);
        if (p.gap >= kLeastScreenGap && window_stays(frame, fit.cell_map, p))
          return;
      }
    }
  }
  // Cells that give the lattice no edges to be fitted to are read where
  // the last frame's were, with room as ever.
  if (decode_at_camera_map(frame, previous, frame_number, search)) {
    followed = true;
    return;
  }
  if (search_lost) search_camera(frame, frame_number, search);
}

namespace {

// Fits the lattice of candidate area |quad| and reads it: true when a map
// decodes there with room (|search| then holds it).
bool search_area(const FrameView& frame, const GreenField& field,
                 const ScreenQuad& quad, std::uint8_t frame_number,
                 CameraSearch& search) {
  ++search.areas;
  int n = 0, m = 0;
  const CameraMap guess = guess_of(frame, quad, n, m);
  const Populations first = lattice_populations(frame, guess, n, m);
  if (first.gap < kLeastScreenGap) return false;
  LatticeSpan span;
  span.u0 = -2;
  span.u1 = n + 2;
  span.v0 = -2;
  span.v1 = m + 2;
  span.centre_u = n / 2.0;
  span.centre_v = m / 2.0;
  const double contrast = kEdgeContrastShare * first.gap;
  LatticeFit fit = refine_lattice(field, guess, span, contrast);
  if (!fit.fitted || fit.rms_cells > kMostLatticeError) return false;
  ++search.lattices;
  const Populations p = lattice_populations(frame, fit.cell_map, n, m);
  Window w = best_window(frame, fit.cell_map, n, m, p);
  if (w.score < 0) return false;
  // Fitted again over the cell area found, which reaches past the
  // outline where its outer cells are black.
  LatticeSpan whole;
  whole.u0 = w.u0 - 1;
  whole.v0 = w.v0 - 1;
  whole.u1 = w.u0 + (w.wide ? kGridColumns : kGridRows) + 1;
  whole.v1 = w.v0 + (w.wide ? kGridRows : kGridColumns) + 1;
  whole.centre_u = (whole.u0 + whole.u1) / 2.0;
  whole.centre_v = (whole.v0 + whole.v1) / 2.0;
  if (whole.u0 < span.u0 || whole.v0 < span.v0 || whole.u1 > span.u1 ||
      whole.v1 > span.v1) {
    const LatticeFit again = grow_lattice(field, fit, whole, contrast, 3);
    if (!again.fitted || again.rms_cells > kMostLatticeError) return false;
    fit = again;
    const Populations q = lattice_populations(frame, fit.cell_map, n, m);
    w = best_window(frame, fit.cell_map, n, m, q);
    if (w.score < 0) return false;
  }
  const int turns[2] = {w.wide ? 0 : 1, w.wide ? 2 : 3};
  for (const int turn : turns) {
    if (decode_at_camera_map(frame, canonical_map(fit.cell_map, w, turn),
                             frame_number, search)) {
      search.fit_error_cells = fit.rms_cells;
      return true;
    }
  }
  return false;
}

// Whether every corner of |a| lies within |reach| pixels of |b|'s.
bool same_area(const ScreenQuad& a, const ScreenQuad& b, double reach) {
  for (std::size_t i = 0; i < 4; ++i)
    if (std::hypot(a.corners[i].x - b.corners[i].x,
                   a.corners[i].y - b.corners[i].y) > reach)
      return false;
  return true;
}

}  // namespace

void search_camera(const FrameView& frame, std::uint8_t frame_number,
                   CameraSearch& search, std::int32_t reduction) {
  search = CameraSearch{};
  const std::int32_t f =
      reduction > 0 ? reduction : screen_reduction(frame.width, frame.height);
  const std::vector<ScreenQuad> quads = find_screens(frame, f, kMostScreens);
  GreenField field;
  if (!quads.empty()) green_field(frame, field);
  for (const ScreenQuad& quad : quads)
    if (search_area(frame, field, quad, frame_number, search)) return;
  // A screen far from the camera, the greenest area: its cells, a pixel
  // or two of the reduced copy, are joined there across its border to a
  // green object beside it. Looked for again on a copy reduced half as
  // much, joined across two cells, once the first found nothing; an area
  // tried already is not tried again.
  if (f == 1 || quads.empty()) return;
  const double cell = quad_cell(quads.front());
  if (cell >= kLeastReducedCell * f) return;
  const std::vector<ScreenQuad> finer =
      find_screens(frame, std::max(1, f / 2), kMostScreens, cell);
  for (const ScreenQuad& quad : finer) {
    bool tried = false;
    for (const ScreenQuad& q : quads)
      tried = tried || same_area(quad, q, kSameAreaCells * cell);
    if (!tried && search_area(frame, field, quad, frame_number, search)) return;
  }
}
