#include "check/frame_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "capture/camera_search.h"
#include "capture/capture_reader.h"
#include "capture/reduced_search.h"
#include "capture/sampling_grid.h"

namespace {

// A scaled side is tried this many pixels either side of the nearest, and
// so is the shift.
constexpr int kFixSpread = 2;
// This many of the best candidates on each axis are judged in memory.
constexpr std::size_t kFixTries = 3;
// No scaled side beyond this is ever printed.
constexpr std::int32_t kMostScaledSide = 16384;

// Cells that fall outside the scaled picture are pointed here, to match the black that the pad
// filter would put there.
const std::uint8_t kBlackPixel[kPixelBytes] = {0, 0, 0};

// One axis of a fix: the scaled side and the shift.
struct AxisFix {
  std::int32_t scaled = 0;
  std::int32_t shift = 0;
  double error = 0;
};

// The candidates of one axis, best first: a source of |source| pixels whose
// canonical position u lies at a * u + b, sampled at |samples|.
template <std::size_t N>
std::vector<AxisFix> axis_fixes(std::int32_t source, double a, double b,
                                const std::array<std::int32_t, N>& samples) {
  std::vector<AxisFix> fixes;
  if (!(a > 0)) return fixes;
  // Canonical position u lies at a * u + b in the source, so the scaled side is source / a and the
  // shift b / a. With 720 pixels, a = 1.125 and b = 13.5 this gives a side of 640 and a shift of
  // 12.
  const double nearest_scaled = std::round(source / a);
  const double nearest_shift = std::round(b / a);
  // The range is tested on the doubles, before the casts below, because converting a double that
  // does not fit an integer is undefined. The negated form also turns away a NaN side.
  if (!(nearest_scaled >= 1 && nearest_scaled <= kMostScaledSide) ||
      std::fabs(nearest_shift) > kMostScaledSide)
    return fixes;
  for (int ds = -kFixSpread; ds <= kFixSpread; ++ds) {
    const auto scaled = static_cast<std::int32_t>(nearest_scaled) + ds;
    if (scaled < 1 || scaled > kMostScaledSide) continue;
    const std::vector<std::int32_t> from = neighbor_sources(source, scaled);
    for (int dh = -kFixSpread; dh <= kFixSpread; ++dh) {
      AxisFix fix{scaled, static_cast<std::int32_t>(nearest_shift) + dh, 0};
      for (const std::int32_t u : samples) {
        const std::int64_t j = std::int64_t{u} + fix.shift;
        // One sample outside the scaled picture rules the candidate out, so the fixes that
        // find_scale_fix tries never need the black filling.
        if (j < 0 || j >= scaled) {
          fix.error = std::numeric_limits<double>::infinity();
          break;
        }
        // Both positions are pixel centres, hence the halves. The score is the worst sample rather
        // than the average, so a candidate that strays far on a single column ranks behind one
        // that is slightly off everywhere.
        const double at = from[static_cast<std::size_t>(j)] + 0.5;
        fix.error = std::max(fix.error, std::fabs(at - (a * (u + 0.5) + b)));
      }
      if (std::isfinite(fix.error)) fixes.push_back(fix);
    }
  }
  // Being stable, the sort leaves ties in the order they were made: smaller side first, then
  // smaller shift. The cut below then limits find_scale_fix to nine pairs.
  std::stable_sort(
      fixes.begin(), fixes.end(),
      [](const AxisFix& p, const AxisFix& q) { return p.error < q.error; });
  if (fixes.size() > kFixTries) fixes.resize(kFixTries);
  return fixes;
}

bool decodes(const FrameJudgement& judgement, std::uint8_t frame_number) {
  return judgement.decodes(frame_number);
}

}  // namespace

std::vector<std::int32_t> neighbor_sources(std::int32_t source,
                                           std::int32_t scaled) {
  std::vector<std::int32_t> from(static_cast<std::size_t>(std::max(0, scaled)));
  if (source < 1 || scaled < 1) return from;
  // A shortcut: with equal sides the step below comes to exactly 65536, which gives the same
  // columns.
  if (source == scaled) {
    for (std::int32_t i = 0; i < scaled; ++i)
      from[static_cast<std::size_t>(i)] = i;
    return from;
  }
  // For 4 pixels scaled to 2 the step is 262145 / 2 = 131072. Starting at half a step, 65536 and
  // 196608 shift down to columns 1 and 3. The sum is made in 64 bits because source << 16 leaves
  // 32 bits from 32768 pixels on.
  const std::int64_t step =
      ((std::int64_t{source} << 16) + (scaled >> 1)) / scaled;
  std::int64_t at = step >> 1;
  // The rounding of the step adds up over the columns, so the result is held to the last source
  // pixel.
  for (std::int32_t i = 0; i < scaled; ++i, at += step)
    from[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::min<std::int64_t>(at >> 16, source - 1));
  return from;
}

bool judge_scale_fix(const FrameView& frame, const ScaleFix& fix,
                     FrameJudgement& judgement) {
  if (fix.scaled_width < 1 || fix.scaled_height < 1) return false;
  const std::vector<std::int32_t> columns =
      neighbor_sources(frame.width, fix.scaled_width);
  const std::vector<std::int32_t> rows =
      neighbor_sources(frame.height, fix.scaled_height);
  CellPixels cells;
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    // Cells are numbered row by row: the remainder gives the column and the quotient the row.
    // Adding the shift turns a canonical position into a scaled one.
    const std::int64_t j =
        std::int64_t{kGridColumnX[cell % kGridColumns]} + fix.shift_x;
    const std::int64_t k =
        std::int64_t{kGridRowY[cell / kGridColumns]} + fix.shift_y;
    if (j < 0 || j >= fix.scaled_width || k < 0 || k >= fix.scaled_height)
      cells[cell] = kBlackPixel;
    else
      cells[cell] = frame.pixel(columns[static_cast<std::size_t>(j)],
                                rows[static_cast<std::size_t>(k)]);
  }
  judge_frame(cells, judgement);
  return true;
}

GridGeometry scale_fix_geometry(const FrameView& frame, const ScaleFix& fix) {
  GridGeometry g;
  g.ax = static_cast<double>(frame.width) / fix.scaled_width;
  g.ay = static_cast<double>(frame.height) / fix.scaled_height;
  g.bx = fix.shift_x * g.ax;
  g.by = fix.shift_y * g.ay;
  return g;
}

bool find_scale_fix(const FrameView& frame, const GridGeometry& geometry,
                    std::uint8_t frame_number, ScaleFix& fix,
                    const std::array<std::uint8_t, kPayloadBytes>* payload) {
  const std::vector<AxisFix> xs =
      axis_fixes(frame.width, geometry.ax, geometry.bx, kGridColumnX);
  const std::vector<AxisFix> ys =
      axis_fixes(frame.height, geometry.ay, geometry.by, kGridRowY);
  for (const AxisFix& x : xs)
    for (const AxisFix& y : ys) {
      const ScaleFix tried{x.scaled, y.scaled, x.shift, y.shift};
      FrameJudgement judgement;
      // Shown to decode in memory, to the same bytes, and with room at the
      // fix: a fix that decodes only by chance is never printed.
      if (judge_scale_fix(frame, tried, judgement) &&
          decodes(judgement, frame_number) &&
          (payload == nullptr || judgement.payload == *payload) &&
          measure_room(frame, scale_fix_geometry(frame, tried), frame_number)
              .enough) {
        fix = tried;
        return true;
      }
    }
  return false;
}

std::string scale_fix_filter(const ScaleFix& fix, std::int32_t width,
                             std::int32_t height) {
  // Scaled column j becomes canonical column j - shift: a positive shift
  // cuts columns off the left, a negative one pads black there.
  std::string filter = "format=bgr24";
  if (fix.scaled_width != width || fix.scaled_height != height)
    filter += ",scale=" + std::to_string(fix.scaled_width) + ":" +
              std::to_string(fix.scaled_height) + ":flags=neighbor";
  const std::int32_t cut_x = std::max(0, fix.shift_x);
  const std::int32_t cut_y = std::max(0, fix.shift_y);
  const std::int32_t pad_x = std::max(0, -fix.shift_x);
  const std::int32_t pad_y = std::max(0, -fix.shift_y);
  // What is left after the cut, but no more than fits beside the padding. A width of 700 with
  // shift 30 leaves 670, held to 640, so it is cropped and not padded. The fix must leave part of
  // the picture in view, as those of find_scale_fix do.
  const std::int32_t kept_w =
      std::min(fix.scaled_width - cut_x, kCaptureWidth - pad_x);
  const std::int32_t kept_h =
      std::min(fix.scaled_height - cut_y, kCaptureHeight - pad_y);
  if (kept_w != fix.scaled_width || kept_h != fix.scaled_height)
    filter += ",crop=" + std::to_string(kept_w) + ":" + std::to_string(kept_h) +
              ":" + std::to_string(cut_x) + ":" + std::to_string(cut_y);
  if (kept_w != kCaptureWidth || kept_h != kCaptureHeight)
    filter += ",pad=" + std::to_string(kCaptureWidth) + ":" +
              std::to_string(kCaptureHeight) + ":" + std::to_string(pad_x) +
              ":" + std::to_string(pad_y) + ":black";
  return filter;
}

void judge_grid(const FrameView& frame, const GridGeometry& geometry,
                std::uint8_t frame_number, FrameGrid& grid) {
  grid.geometry = geometry;
  grid.judgement = FrameJudgement{};
  grid.frame = 0;
  CellPixels cells;
  if (!judge_at(frame, geometry, cells, grid.judgement, grid.cut)) return;
  // Decoding, the control block holds the frame number asked for, if any.
  if (decodes(grid.judgement, frame_number))
    grid.frame = grid.judgement.control[2];
}

namespace {

// Where scantape's rule found no grid: the frame's own light, searched by
// the same search and room rule on its classed cells. True when a grid
// decodes there, |grid| then filled with the classes' verdict.
bool read_classes_grid(const FrameView& frame, const GridSearchOptions& options,
                       FrameGrid& grid) {
  CellClasses classes;
  ClassesRead read;
  read_by_classes(frame, options, classes, read);
  if (!read.search.found) return false;
  grid.found = true;
  grid.rule = CellRule::kClasses;
  grid.geometry = read.search.best;
  grid.ambiguous = read.search.ambiguous;
  grid.other = read.search.other;
  grid.judgement = read.judgement;
  grid.frame = read.search.frame;
  grid.room = measure_room(classes.view(), grid.geometry, options.frame_number);
  grid.class_margin = read.least_margin;
  grid.class_margin_cell = read.least_margin_cell;
  return true;
}

// Where no axis-aligned grid decodes by either rule: a camera's picture,
// its screen found by the camera search. True when it decodes there with
// room, |grid| then filled with what the map reads.
bool read_camera_grid(const FrameView& frame, std::uint8_t frame_number,
                      FrameGrid& grid) {
  CameraSearch search;
  search_camera(frame, frame_number, search);
  if (!search.found) return false;
  grid.found = true;
  grid.camera = true;
  grid.rule = search.cells.rule == CellRule::kFixed ? CellRule::kCamera
                                                    : CellRule::kCameraClasses;
  grid.geometry = GridGeometry{};
  grid.camera_map = search.map;
  grid.camera_corners = search.corners;
  grid.camera_room = search.room;
  grid.camera_fit_cells = search.fit_error_cells;
  grid.judgement = search.cells.judgement;
  grid.frame = search.frame;
  grid.class_margin = search.cells.least_margin;
  grid.class_margin_cell = search.cells.least_margin_cell;
  // The room as the grid's report gives it, in cells along the lattice.
  grid.room = GridRoom{};
  grid.room.decodes = true;
  grid.room.inside = true;
  grid.room.enough = true;
  grid.room.frame = search.frame;
  grid.room.x_cells = std::min(search.room.u_low, search.room.u_high);
  grid.room.y_cells = std::min(search.room.v_low, search.room.v_high);
  return true;
}

}  // namespace

void find_frame_grid(const FrameView& frame, std::uint8_t frame_number,
                     const GridRectangle* given, bool want_fix,
                     bool try_offsets, FrameGrid& grid) {
  grid.looked = true;
  grid.width = frame.width;
  grid.height = frame.height;
  if (given != nullptr) {
    grid.given = true;
    grid.found = true;
    judge_grid(frame, rectangle_geometry(*given), frame_number, grid);
  } else {
    if (try_offsets && frame.width == kCaptureWidth &&
        frame.height == kCaptureHeight) {
      // At the canonical size the grid is also tried at scale 1 moved by
      // whole pixels, every offset within reach, for the alignment line.
      grid.aligned = true;
      grid.alignment = search_grid(frame, canonical_scale(frame_number));
      measure_best_room(frame, frame_number, grid.alignment);
    }
    // Every scale is searched, at the canonical size too: the grid is the
    // geometry with the most room, the best whole-pixel offset when it
    // has room enough and as much as the search's to within kRoomTie.
    constexpr double kRoomTie = 0.05;
    GridSearchOptions options;
    options.frame_number = frame_number;
    const GridSearch search = search_any_size(frame, options);
    grid.nearest = search.nearest;
    grid.nearest_invalid_cells = search.nearest_invalid_cells;
    grid.nearest_control = search.nearest_control;
    grid.nearest_cut = search.nearest_cut;
    grid.nearest_inside = search.nearest_inside;
    const GridSearch& a = grid.alignment;
    const bool offset_room = grid.aligned && a.decoding != 0 && a.room_enough;
    if (offset_room && (!search.found || a.room_least_cells + kRoomTie >=
                                             search.room_least_cells)) {
      grid.found = true;
      grid.from_alignment = true;
      grid.ambiguous = a.ambiguous;
      grid.other = a.other;
      judge_grid(frame, a.best, frame_number, grid);
    } else if (search.found) {
      grid.found = true;
      grid.ambiguous = search.ambiguous;
      grid.other = search.other;
      judge_grid(frame, search.best, frame_number, grid);
    } else if (read_classes_grid(frame, options, grid)) {
      return;
    } else if (read_camera_grid(frame, frame_number, grid)) {
      return;
    } else if (search.nearest_inside) {
      judge_at(frame, search.nearest, grid.nearest_judgement);
    }
  }
  if (grid.found && grid.frame != 0)
    grid.room = measure_room(frame, grid.geometry, frame_number);
  grid.fixed = false;
  if (want_fix && grid.found && !grid.ambiguous && grid.frame != 0 &&
      grid.room.enough)
    grid.fixed = find_scale_fix(frame, grid.geometry, frame_number, grid.fix,
                                &grid.judgement.payload);
}

GridSearchOptions canonical_scale(std::uint8_t frame_number) {
  GridSearchOptions options;
  options.frame_number = frame_number;
  options.fixed_scale = true;
  options.fixed_ax = 1;
  options.fixed_ay = 1;
  return options;
}
