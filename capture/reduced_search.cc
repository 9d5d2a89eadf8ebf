#include "capture/reduced_search.h"

#include <algorithm>

#include "capture/grid_room.h"
#include "capture/grid_trial.h"
#include "capture/reduced_frame.h"

namespace {

// Confirms at full resolution the decode that the search found on the
// reduced copy, |search| mapped to the full picture: kept, moved to the
// centre of where |frame| reads its cells and with the room measured
// there, when it decodes there with room enough; else refused, as a
// decode without room is.
void confirm_at_full(const FrameView& frame, const GridSearchOptions& options,
                     GridSearch& search) {
  const Trial trial = try_geometry(frame, search.best, options.frame_number);
  search.trials += trial.whole;
  GridRoom room;
  GridGeometry centre = search.best;
  if (trial.decodes) {
    centre_region(frame, centre, trial.values);
    room = room_of(frame, centre, trial.values);
  }
  if (!room.enough) {
    search.found = false;
    search.ambiguous = false;
    search.room_enough = false;
    ++search.refused;
    search.refused_room_cells =
        std::max(search.refused_room_cells, room.least_cells());
    search.nearest = search.best;
    search.nearest_invalid_cells =
        trial.whole ? trial.invalid : search.nearest_invalid_cells;
    search.nearest_control = trial.control;
    search.nearest_cut = trial.cut;
    search.nearest_inside = trial.inside;
    return;
  }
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
  // A twin a whole cell away counts, as the search's own, only with room
  // at full resolution.
  if (search.ambiguous)
    search.ambiguous =
        measure_room(frame, search.other, options.frame_number).enough;
}

}  // namespace

GridSearch search_any_size(const FrameView& frame,
                           const GridSearchOptions& options) {
  if (options.fixed_scale || (frame.width <= kMostFullSearchWidth &&
                              frame.height <= kMostFullSearchHeight))
    return search_grid(frame, options);
  GridSearch search;
  int trials = 0;
  for (const std::int32_t most :
       {kMostReducedLongSide, kMostReducedLongSide / 2}) {
    ReducedFrame reduced;
    if (!reduce_frame(frame, most, reduced)) return search_grid(frame, options);
    search = search_grid(reduced.view(), options);
    trials += search.trials;
    search.trials = trials;
    search.best = full_geometry(search.best, reduced.factor);
    search.other = full_geometry(search.other, reduced.factor);
    search.nearest = full_geometry(search.nearest, reduced.factor);
    if (search.found) {
      confirm_at_full(frame, options, search);
      return search;
    }
  }
  return search;
}
