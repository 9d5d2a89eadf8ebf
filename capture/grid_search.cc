#include "capture/grid_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "capture/alignment.h"
#include "capture/edge_profile.h"
#include "capture/grid_pitch.h"
#include "capture/grid_room.h"
#include "capture/grid_trial.h"
#include "capture/pixel_colour.h"

namespace {

// A grid that lies on a screen's cells reads the same values a fraction of
// a cell away: where every cell reads valid and the control block still
// fails (a screen caught mid-redraw, its top rows one frame and the rest
// another), it fails at nearly every geometry tried near there. The search
// gives up an estimate after this many such geometries, and the frame
// after this many in all. A screen that decodes has always decoded well
// before either.
constexpr int kMostMisreadsNear = 100;
constexpr int kMostMisreads = 200;
// Distinct chance decodes refused before the search gives up the frame: a
// frame whose screen shows has decoded with room long before.
constexpr int kMostRefused = 8;

// Keeps the nearest miss: the fewest invalid cells, a fitting grid before
// one cut by the frame's edge, a grid inside the picture before either.
void note_miss(GridSearch& search, const GridGeometry& g, const Trial& t,
               bool& noted) {
  const bool fitted = search.nearest_cut == FrameEdge::kNone;
  const bool better =
      !noted || (t.inside && !search.nearest_inside) ||
      (t.inside == search.nearest_inside &&
       ((t.fits && !fitted) ||
        (t.fits == fitted && t.invalid < search.nearest_invalid_cells)));
  if (!better) return;
  noted = true;
  search.nearest = g;
  search.nearest_invalid_cells = t.invalid;
  search.nearest_control = t.control;
  search.nearest_cut = t.cut;
  search.nearest_inside = t.inside;
}

// A decode found by the search at |g|: moved to the centre of where the
// frame reads the same cells, and kept when it has room there. |refused|
// holds what the decodes already refused read: each is measured once.
bool take_decode(const FrameView& frame, const GridGeometry& g,
                 const Trial& trial, GridSearch& search,
                 std::vector<CellValues>& refused) {
  for (const CellValues& r : refused)
    if (r == trial.values) return false;
  GridGeometry centre = g;
  centre_region(frame, centre, trial.values);
  GridRoom room = room_of(frame, centre, trial.values);
  if (!room.enough) {
    ++search.refused;
    search.refused_room_cells =
        std::max(search.refused_room_cells, room.least_cells());
    refused.push_back(trial.values);
    return false;
  }
  search.found = true;
  search.best = centre;
  search.frame = trial.frame;
  search.room_x_pixels = room.x_pixels;
  search.room_y_pixels = room.y_pixels;
  search.room_x_percent = room.x_percent;
  search.room_y_percent = room.y_percent;
  search.room_x_cells = room.x_cells;
  search.room_y_cells = room.y_cells;
  search.room_enough = true;
  search.room_least_cells = room.least_cells();
  return true;
}

// Looks near an estimated geometry for one that decodes with room: a
// fraction of a cell of offset and a little scale each way. A decode
// without room is refused and the looking goes on.
// |misread| counts, over the whole search, the geometries tried that read
// every cell valid and still failed the control block; the refinement
// gives up once kMostMisreadsNear of them were near this estimate, or
// kMostMisreads in all, or once kMostRefused decodes were refused.
bool refine(const FrameView& frame, const GridGeometry& g, std::uint8_t number,
            GridSearch& search, bool& noted, bool note_misses, int& misread,
            std::vector<CellValues>& refused) {
  static constexpr double kOffsets[] = {0, -0.2, 0.2, -0.4, 0.4};
  static constexpr double kScales[] = {0, -0.004, 0.004, -0.008, 0.008};
  const GridGeometry start = g;
  int misread_near = 0;
  for (double sy : kScales)
    for (double sx : kScales)
      for (double oy : kOffsets)
        for (double ox : kOffsets) {
          GridGeometry t = start;
          const double mx = start.ax * kCanonicalGridCentreX + start.bx;
          const double my = start.ay * kCanonicalGridCentreY + start.by;
          t.ax = start.ax * (1 + sx);
          t.ay = start.ay * (1 + sy);
          t.bx = mx - t.ax * kCanonicalGridCentreX +
                 ox * t.ax * kCanonicalCellWidth;
          t.by = my - t.ay * kCanonicalGridCentreY +
                 oy * t.ay * kCanonicalCellHeight;
          // Only a geometry with fewer invalid cells than the nearest miss
          // so far can become it: the count stops there.
          const bool bounded =
              !note_misses || (noted && search.nearest_inside &&
                               search.nearest_cut == FrameEdge::kNone);
          const Trial trial =
              try_geometry(frame, t, number,
                           !note_misses ? 1
                           : bounded    ? search.nearest_invalid_cells
                                        : kSampledCells + 1);
          search.trials += trial.whole;
          if (trial.decodes) {
            if (take_decode(frame, t, trial, search, refused)) return true;
            if (static_cast<int>(refused.size()) >= kMostRefused) return false;
            continue;
          }
          if (note_misses) note_miss(search, t, trial, noted);
          if (trial.whole && trial.invalid == 0) {
            ++misread_near;
            ++misread;
            if (misread_near >= kMostMisreadsNear || misread >= kMostMisreads)
              return false;
          }
        }
  return false;
}

// A geometry a whole cell away that decodes too, if any: with the scale
// free, with room enough there.
void look_for_twin(const FrameView& frame, GridSearch& search,
                   std::uint8_t number, bool with_room) {
  const GridGeometry& g = search.best;
  const double cx = g.ax * kCanonicalCellWidth,
               cy = g.ay * kCanonicalCellHeight;
  const double moves[4][2] = {{-cx, 0}, {cx, 0}, {0, -cy}, {0, cy}};
  for (const auto& move : moves) {
    GridGeometry t = g;
    t.bx += move[0];
    t.by += move[1];
    if (with_room ? measure_room(frame, t, number).enough
                  : decodes_at(frame, t, number)) {
      search.ambiguous = true;
      search.other = t;
      return;
    }
  }
}

// The grid at rest for a fixed scale: the canonical capture scaled and
// centred in the frame.
GridGeometry fixed_base(const FrameView& frame,
                        const GridSearchOptions& options) {
  GridGeometry base;
  base.ax = options.fixed_ax;
  base.ay = options.fixed_ay;
  base.bx = (frame.width - base.ax * kCaptureWidth) / 2;
  base.by = (frame.height - base.ay * kCaptureHeight) / 2;
  return base;
}

// What a fixed-scale search fills in once its window, best offset and room
// are known: the geometry, the frame number there, a twin a cell away, or
// the nearest miss when nothing decodes.
void finish_fixed(const FrameView& frame, const GridSearchOptions& options,
                  const GridGeometry& base, GridSearch& search) {
  if (search.decoding == 0) {
    bool noted = false;
    note_miss(search, base, try_geometry(frame, base, options.frame_number),
              noted);
    return;
  }
  search.found = true;
  search.best = base;
  search.best.bx += search.best_dx;
  search.best.by += search.best_dy;
  search.room_x_pixels = search.room;
  search.room_y_pixels = search.room;
  search.frame = try_geometry(frame, search.best, options.frame_number).frame;
  look_for_twin(frame, search, options.frame_number, false);
}

// A frame the alignment search reads as it is: a canonical capture's pixel
// data, stored bottom-up.
bool stored_as_capture(const FrameView& frame) {
  return frame.row_stride == -static_cast<std::ptrdiff_t>(kCaptureRowBytes);
}

}  // namespace

void measure_best_room(const FrameView& frame, std::uint8_t frame_number,
                       GridSearch& search) {
  if (!search.found) return;
  const GridRoom room = measure_room(frame, search.best, frame_number);
  search.room_x_cells = room.x_cells;
  search.room_y_cells = room.y_cells;
  search.room_enough = room.enough;
  search.room_least_cells = room.least_cells();
}

GridSearch search_offsets(const FrameView& frame,
                          const GridSearchOptions& options) {
  static constexpr int kSide = 2 * kGridSearchReach + 1;
  GridSearch search;
  const GridGeometry base = fixed_base(frame, options);
  // Whether each offset decodes: row dy + reach, column dx + reach.
  std::vector<bool> decodes(kSide * kSide, false);
  for (int dy = -kGridSearchReach; dy <= kGridSearchReach; ++dy)
    for (int dx = -kGridSearchReach; dx <= kGridSearchReach; ++dx) {
      GridGeometry g = base;
      g.bx += dx;
      g.by += dy;
      if (!decodes_at(frame, g, options.frame_number)) continue;
      decodes[static_cast<std::size_t>((dy + kGridSearchReach) * kSide + dx +
                                       kGridSearchReach)] = true;
      add_decoding_offset(search, dx, dy);
    }
  centre_window(search);
  const auto decodes_offset = [&decodes](int dx, int dy) {
    return std::abs(dx) <= kGridSearchReach &&
           std::abs(dy) <= kGridSearchReach &&
           decodes[static_cast<std::size_t>((dy + kGridSearchReach) * kSide +
                                            dx + kGridSearchReach)];
  };
  // How far the grid may move from (dx, dy) every way at once and still
  // decode: squares grown ring by ring until one holds an offset that fails.
  const auto room_at = [&decodes_offset](int dx, int dy) {
    if (!decodes_offset(dx, dy)) return -1;
    for (int r = 1;; ++r)
      for (int k = -r; k <= r; ++k)
        if (!decodes_offset(dx + k, dy - r) ||
            !decodes_offset(dx + k, dy + r) ||
            !decodes_offset(dx - r, dy + k) || !decodes_offset(dx + r, dy + k))
          return r - 1;
  };
  if (search.decoding > 0)
    choose_best_offset(search, kGridSearchReach, room_at);
  finish_fixed(frame, options, base, search);
  return search;
}

namespace {

// The fixed-scale search. A canonical capture at scale 1 goes through the
// alignment search's bitmap engine, which reads pixel data stored
// bottom-up: such data is passed as it is, any other layout copied into it.
GridSearch fixed_scale_search(const FrameView& frame,
                              const GridSearchOptions& options) {
  if (frame.width != kCaptureWidth || frame.height != kCaptureHeight ||
      options.fixed_ax != 1 || options.fixed_ay != 1)
    return search_offsets(frame, options);
  // Left uninitialised: every byte is copied over.
  std::unique_ptr<std::uint8_t[]> copy;
  const std::uint8_t* pixels = frame.pixel(0, kCaptureHeight - 1);
  if (!stored_as_capture(frame)) {
    copy.reset(new std::uint8_t[kCapturePixelDataBytes]);
    for (std::int32_t y = 0; y < kCaptureHeight; ++y)
      std::memcpy(
          copy.get() + static_cast<std::size_t>(kCaptureHeight - 1 - y) *
                           kCaptureRowBytes,
          frame.pixel(0, y), kCaptureRowBytes);
    pixels = copy.get();
  }
  GridSearch search;
  static_cast<OffsetWindow&>(search) =
      search_alignment(pixels, options.frame_number);
  finish_fixed(frame, options, fixed_base(frame, options), search);
  return search;
}

}  // namespace

GridSearch search_grid(const FrameView& frame,
                       const GridSearchOptions& options) {
  if (options.fixed_scale) return fixed_scale_search(frame, options);
  GridSearch search;
  bool noted = false;
  // The frame filled by the canonical capture: the miss reported when the
  // frame shows no edges at all.
  GridGeometry fill;
  fill.ax = frame.width / static_cast<double>(kCaptureWidth);
  fill.ay = frame.height / static_cast<double>(kCaptureHeight);
  note_miss(search, fill, try_geometry(frame, fill, options.frame_number),
            noted);

  std::vector<double> columns, rows;
  edge_profiles(frame, columns, rows);
  double x_score = 0, y_score = 0;
  const std::vector<AxisCandidate> xs =
      axis_candidates(columns, kGridColumns, kCanonicalCellWidth, x_score);
  const std::vector<AxisCandidate> ys =
      axis_candidates(rows, kGridRows, kCanonicalCellHeight, y_score);
  // The nearest miss is the one near where the edges point most strongly:
  // elsewhere a wrong scale can read every cell valid and mean nothing.
  bool primary = true;
  int misread = 0;
  std::vector<CellValues> refused;
  for (const AxisCandidate& y : ys)
    for (const AxisCandidate& x : xs) {
      const GridGeometry g = geometry_of(x, y);
      if (!scale_in_range(g)) continue;
      if (primary) noted = false;
      const bool decodes = refine(frame, g, options.frame_number, search, noted,
                                  primary, misread, refused);
      if (!decodes && (misread >= kMostMisreads ||
                       static_cast<int>(refused.size()) >= kMostRefused))
        return search;
      primary = false;
      if (!decodes) continue;
      look_for_twin(frame, search, options.frame_number, true);
      return search;
    }
  return search;
}
