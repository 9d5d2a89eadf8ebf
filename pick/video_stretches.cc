#include "pick/video_stretches.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "capture/grid_search.h"
#include "capture/grid_stretch.h"

namespace {

// Pictures failing at a recording's settled grid tried at the grid moved by
// whole cells: the first this many, as each is converted whole.
constexpr std::uint32_t kSplitSearches = 32;

// The settled grid is tried moved by a whole cell or two on either axis,
// or both (moved_by_cells()). Judging a failing picture there takes a few
// early-ending judgements, where a whole search would take far longer.
// The most whole cells the settled grid is moved by on each axis.
constexpr int kSplitMostCells = 2;

// A picture that does not decode at the geometry: tried, when the
// geometry was settled, at the settled grid moved by whole cells, nearest
// first, for one where it decodes. A screen caught while redrawn sometimes
// decodes at such a grid by chance; only many of them split the recording
// (see judge_video()). Only the first kSplitSearches failing pictures are
// tried.
// True when the picture decodes at such a grid.
bool check_for_split(VideoJudging& judging, const FrameView& view) {
  if (!judging.check_split || !judging.found) return false;
  {
    std::lock_guard<std::mutex> lock(judging.mutex);
    if (judging.searched >= kSplitSearches) return false;
    ++judging.searched;
  }
  for (int distance = 1; distance <= 2 * kSplitMostCells; ++distance)
    for (int rows = -kSplitMostCells; rows <= kSplitMostCells; ++rows)
      for (int columns = -kSplitMostCells; columns <= kSplitMostCells;
           ++columns) {
        if (std::abs(columns) + std::abs(rows) != distance) continue;
        const GridGeometry moved =
            moved_by_cells(judging.geometry, columns, rows);
        if (!decodes_at(view, moved, 0)) continue;
        std::lock_guard<std::mutex> lock(judging.mutex);
        SizeGeometry& size = judging.pile->sizes.back();
        if (size.at_other == 0) size.other = moved;
        ++size.at_other;
        return true;
      }
  return false;
}

// Adds |search|, of a picture that decodes at stretch |k|, to the
// searches the stretch is settled on; the caller holds the lock.
void add_stretch_search(VideoJudging& judging, std::size_t k,
                        const GridSearch& search) {
  GridStretch& stretch = judging.stretches[k];
  if (stretch.settled || !search.found) return;
  stretch.searches.push_back(search);
  if (stretch.searches.size() < kSettleShots) return;
  const SettledGeometry settled = settle_geometry(stretch.searches);
  if (settled.found) stretch.geometry = settled.geometry;
  stretch.settled = true;
  stretch.searches.clear();
  stretch.searches.shrink_to_fit();
}

}  // namespace

std::uint8_t judge_elsewhere(VideoJudging& judging, JudgingBuffers& b,
                             bool may_search, GridGeometry& at,
                             std::int32_t& stretch, bool& shows) {
  ShotBuffers& shot = b.buffers.shot;
  const FrameView view = b.picture.view();
  std::vector<GridStretch> known;
  {
    std::lock_guard<std::mutex> lock(judging.mutex);
    for (const GridStretch& s : judging.stretches)
      known.push_back({s.geometry, {}, {}, s.settled});
  }
  for (std::size_t k = 0; k < known.size(); ++k) {
    const std::uint8_t frame =
        frame_at(b.picture, known[k].geometry, shot.cells, shot.judgement);
    if (frame == 0) continue;
    at = known[k].geometry;
    stretch = static_cast<std::int32_t>(k);
    if (!known[k].settled) {
      // Searched as the first stretch's first shots are, to settle it.
      const GridSearch search = search_grid(view, GridSearchOptions{});
      std::lock_guard<std::mutex> lock(judging.mutex);
      add_stretch_search(judging, k, search);
      // The search's judgements used the cells: judged again.
    }
    return frame_at(b.picture, at, shot.cells, shot.judgement);
  }
  if (!may_search || check_for_split(judging, view)) return 0;
  const GridSearch search = search_grid(view, GridSearchOptions{});
  if (!starts_stretch(judging.geometry, search)) {
    shows = shows_grid(search);
    return 0;
  }
  for (const GridStretch& s : known)
    if (whole_cells_apart(search.best, s.geometry)) return 0;
  {
    std::lock_guard<std::mutex> lock(judging.mutex);
    // A stretch met on another thread meanwhile may be this one's.
    std::size_t k = known.size();
    for (; k < judging.stretches.size(); ++k)
      if (decodes_at(view, judging.stretches[k].geometry, 0) ||
          same_grid(search.best, judging.stretches[k].geometry))
        break;
    if (k == judging.stretches.size()) {
      GridStretch added;
      added.geometry = search.best;
      judging.stretches.push_back(std::move(added));
    }
    add_stretch_search(judging, k, search);
    at = judging.stretches[k].geometry;
    stretch = static_cast<std::int32_t>(k);
  }
  const std::uint8_t frame =
      frame_at(b.picture, at, shot.cells, shot.judgement);
  if (frame != 0) return frame;
  // The stretch's grid does not suit this picture: its own does.
  at = search.best;
  return frame_at(b.picture, at, shot.cells, shot.judgement);
}

void finish_stretches(VideoJudging& judging, SizeGeometry& size) {
  for (GridStretch& stretch : judging.stretches)
    if (!stretch.settled && !stretch.searches.empty()) {
      const SettledGeometry settled = settle_geometry(stretch.searches);
      if (settled.found) stretch.geometry = settled.geometry;
      stretch.searches.clear();
    }
  if (!judging.stretches.empty()) {
    GridStretch first;
    first.geometry = size.geometry;
    first.from = judging.from;
    size.stretches.push_back(first);
    for (GridStretch& s : judging.stretches)
      size.stretches.push_back(std::move(s));
    // A stretch at which no shot counted is none.
    std::erase_if(size.stretches,
                  [](const GridStretch& s) { return s.from.shot == kNoShot; });
    std::sort(size.stretches.begin(), size.stretches.end(),
              [](const GridStretch& a, const GridStretch& b) {
                return a.from.shot < b.from.shot;
              });
    if (size.stretches.size() == 1) {
      size.geometry = size.stretches.front().geometry;
      size.stretches.clear();
    }
  }
  if (judging.last_counted == kNoShot) return;
  for (auto at = judging.showing.upper_bound(judging.last_counted);
       at != judging.showing.end(); ++at) {
    ++size.trailing;
    if (size.trailing_named.size() < kNamedShots)
      size.trailing_named.push_back(at->second);
    size.trailing_last = at->second;
  }
}
