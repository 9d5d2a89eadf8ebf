#ifndef SCANTAPE_CHECK_FRAME_GRID_H_
#define SCANTAPE_CHECK_FRAME_GRID_H_

// Where the 40 x 25 cells lie in a frame of any size, what the frame holds
// there, and the ffmpeg scaling that turns the frame into the canonical
// capture scantape reads, judged in memory before it is ever printed.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/camera_map.h"
#include "capture/camera_room.h"
#include "capture/cell_classes.h"
#include "capture/frame_judge.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"
#include "capture/grid_search.h"
#include "companion/grid_text.h"
#include "media/image_file.h"

// The frame column (or row) that ffmpeg's scale filter with flags=neighbor
// copies into each of the |scaled| columns when it scales |source| columns
// to |scaled|: swscale's point sampling, a 16.16 fixed-point step rounded
// to nearest, sampled at the middle of each step.
std::vector<std::int32_t> neighbor_sources(std::int32_t source,
                                           std::int32_t scaled);

// A frame scaled by flags=neighbor to |scaled_width| x |scaled_height|,
// then cut or padded with black to 640 x 480 so that canonical column X is
// scaled column X + shift_x (row Y likewise).
struct ScaleFix {
  std::int32_t scaled_width = 0;
  std::int32_t scaled_height = 0;
  std::int32_t shift_x = 0;
  std::int32_t shift_y = 0;
};

// Judges the canonical capture that |fix| makes of |frame|, as ffmpeg
// would write it, at rest: fills |judgement|. False when it cannot be made.
bool judge_scale_fix(const FrameView& frame, const ScaleFix& fix,
                     FrameJudgement& judgement);

// The geometry at which the frame's own pixels give what |fix| makes of
// them: canonical column X is frame column floor((X + shift_x + 0.5) *
// width / scaled_width), rows likewise.
GridGeometry scale_fix_geometry(const FrameView& frame, const ScaleFix& fix);

// The fix whose sample points land nearest the centres of the cells of
// |geometry|, among the few nearest candidates, that is shown to decode as
// |frame_number| (0: as the frame it holds) with room enough at the fix
// (measure_room() at scale_fix_geometry()), and, when |payload| is not
// null, to read those payload bytes. False when none does.
bool find_scale_fix(
    const FrameView& frame, const GridGeometry& geometry,
    std::uint8_t frame_number, ScaleFix& fix,
    const std::array<std::uint8_t, kPayloadBytes>* payload = nullptr);

// The ffmpeg filter of |fix| for a frame of |width| x |height|.
std::string scale_fix_filter(const ScaleFix& fix, std::int32_t width,
                             std::int32_t height);

// What was found about the grid of one frame.
struct FrameGrid {
  // The grid part was looked at: the frame was read, or it is the capture.
  bool looked = false;
  // The frame could be read; |image| says why not otherwise.
  bool read = false;
  ImageRead image;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // A 640 x 480 frame: the whole-pixel offsets that decode it, searched.
  bool aligned = false;
  GridSearch alignment;
  // The grid came from --grid rather than a search.
  bool given = false;
  // A geometry to judge at: found (with room enough) or given. A searched
  // 640 x 480 frame takes the geometry with the most room: the best
  // whole-pixel offset at scale 1 (|from_alignment|), or the search's.
  bool found = false;
  bool from_alignment = false;
  GridGeometry geometry;
  // The room at |geometry| (measured when the frame decodes there).
  GridRoom room;
  // Two geometries a whole cell apart both decode.
  bool ambiguous = false;
  GridGeometry other;
  // The edge that cuts the grid at |geometry|; the judgement is then unset.
  FrameEdge cut = FrameEdge::kNone;
  FrameJudgement judgement;
  // The frame number it decodes as at |geometry|, 0 when it does not.
  std::uint8_t frame = 0;
  // Nothing decodes: the nearest miss of the search, and what the frame
  // reads there when its grid lies inside the picture (|nearest_inside|).
  GridGeometry nearest;
  int nearest_invalid_cells = kSampledCells;
  ControlBlock nearest_control = {};
  FrameEdge nearest_cut = FrameEdge::kNone;
  bool nearest_inside = false;
  FrameJudgement nearest_judgement;
  // A fix shown to work in memory.
  bool fixed = false;
  ScaleFix fix;
  // The rule that read the cells: scantape's, or, where it found no grid,
  // the frame's own light (read_by_classes()); then |judgement| holds the
  // classed cells, |room| is measured on them, and |class_margin| is the
  // least margin of a sampled cell (class_margin(), 0 to 1 and beyond) at
  // |class_margin_cell|. No scaling of such pixels passes scantape's rule:
  // no fix is looked for.
  CellRule rule = CellRule::kFixed;
  double class_margin = 0;
  int class_margin_cell = -1;
  // No axis-aligned grid decodes, by either rule: the camera search's map
  // (search_camera()), where the frame decodes with room; |rule| is then
  // kCamera or kCameraClasses, |judgement| the cells read at the map, and
  // |geometry| is left the identity. The cell area's corners, the lens
  // term, the room in cells each way along the lattice, and the fit's
  // error.
  bool camera = false;
  CameraMap camera_map;
  std::array<MapPoint, 4> camera_corners{};
  CameraRoom camera_room;
  double camera_fit_cells = 0;
};

// The grid search held at scale 1 on each axis: on a 640 x 480 frame, every
// whole-pixel offset of the grid within reach, as the alignment line tells
// them. |frame_number| as for search_grid().
GridSearchOptions canonical_scale(std::uint8_t frame_number);

// Judges |frame| at |geometry| into |grid| (cut, judgement, frame).
void judge_grid(const FrameView& frame, const GridGeometry& geometry,
                std::uint8_t frame_number, FrameGrid& grid);

// Finds the grid of |frame| (or takes |given|, when not null), judges the
// frame there and, when |want_fix|, finds a fix that works. A 640 x 480
// frame is first searched over whole-pixel offsets, when |try_offsets|.
void find_frame_grid(const FrameView& frame, std::uint8_t frame_number,
                     const GridRectangle* given, bool want_fix,
                     bool try_offsets, FrameGrid& grid);

#endif  // SCANTAPE_CHECK_FRAME_GRID_H_
