#ifndef SCANTAPE_CAPTURE_REDUCED_SEARCH_H_
#define SCANTAPE_CAPTURE_REDUCED_SEARCH_H_

// The grid search on pictures larger than it searches as they stand: a
// phone's still of 4032 x 3024, or up to 8192 x 8192, whose cells are far
// wider than the scales search_grid() tries. The grid is found on the
// picture's reduced copy (reduce_frame()), then confirmed at full
// resolution by the same rules as any searched decode: it must decode
// there, it is moved to the centre of where the full picture reads the
// same cells, and it counts only with room enough there.

#include <cstdint>

#include "capture/frame_view.h"
#include "capture/grid_search.h"

// The largest picture search_grid() searches as it is, the largest frame
// of a recording.
constexpr std::int32_t kMostFullSearchWidth = 3840;
constexpr std::int32_t kMostFullSearchHeight = 2160;
// A larger picture is searched on a copy whose long side is at most this
// many pixels: a 4032 x 3024 still halved, an 8192 x 8192 one quartered.
// Where nothing is found there, the copy reduced twice as far is searched
// too: the search misjudges a few scales of a sharp screen (the sender's
// pixels 6.25 wide), and its scale there is half as much.
constexpr std::int32_t kMostReducedLongSide = 2048;

// Searches |frame| as search_grid() does. A frame larger than
// kMostFullSearchWidth x kMostFullSearchHeight, with the scale free, is
// searched on its reduced copy: the geometries found there (best, other,
// nearest) are given as they map the full picture, and the decode counts
// only when it has room enough at full resolution, the room given as
// measured there. A decode refused there is not looked for again.
GridSearch search_any_size(const FrameView& frame,
                           const GridSearchOptions& options);

#endif  // SCANTAPE_CAPTURE_REDUCED_SEARCH_H_
