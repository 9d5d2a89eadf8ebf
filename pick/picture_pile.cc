#include "pick/picture_pile.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "capture/camera_search.h"
#include "capture/grid_search.h"
#include "capture/grid_stretch.h"
#include "capture/reduced_search.h"
#include "pick/parallel.h"
#include "pick/platform.h"

namespace {

// Where no shot of a size showed a grid by scantape's rule: the same first
// shots searched by their own light (read_by_classes()), the found ones
// into |found| and |found_shots|, and |size| read by classes when any is.
void settle_by_classes(const std::vector<std::uint32_t>& members,
                       const std::vector<std::string>& shots,
                       const std::vector<ShotLook>& looks, unsigned jobs,
                       PictureBudget& budget, std::vector<GridSearch>& found,
                       std::vector<std::uint32_t>& found_shots,
                       SizeGeometry& size) {
  const std::size_t count = std::min(members.size(), kSettleTries);
  std::vector<GridSearch> searches(count);
  run_parallel(
      static_cast<std::uint32_t>(count), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        const std::uint32_t shot = members[k];
        std::string reason;
        const std::uint64_t cost =
            picture_cost(looks[shot]) * kClassesCostFactor;
        take_budget(budget, cost);
        if (shot_picture(shots[shot], looks[shot], buffers.frame, reason)) {
          CellClasses classes;
          ClassesRead read;
          read_by_classes(buffers.frame.view(), GridSearchOptions{}, classes,
                          read);
          searches[k] = read.search;
        }
        done_with_picture(buffers.frame);
        give_budget(budget, cost);
      },
      {});
  for (std::size_t k = 0; k < count; ++k)
    if (searches[k].found && found.size() < kSettleShots) {
      found.push_back(searches[k]);
      found_shots.push_back(members[k]);
    }
  if (!found.empty()) size.rule = CellRule::kClasses;
}

// Where no shot of a size showed a grid, axis-aligned, by either rule: the
// same first shots searched as a camera's pictures (search_camera()). When
// any shows its screen, every shot of the size is searched on its own (the
// hand moves between shots), and read by scantape's rule or, where that
// reads none, by its own light.
void settle_by_camera(const std::vector<std::uint32_t>& members,
                      const std::vector<std::string>& shots,
                      const std::vector<ShotLook>& looks, unsigned jobs,
                      PictureBudget& budget, SizeGeometry& size) {
  const std::size_t count = std::min(members.size(), kSettleTries);
  std::vector<signed char> rule(count, -1);
  run_parallel(
      static_cast<std::uint32_t>(count), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        const std::uint32_t shot = members[k];
        std::string reason;
        const std::uint64_t cost =
            picture_cost(looks[shot]) * kClassesCostFactor;
        take_budget(budget, cost);
        if (shot_picture(shots[shot], looks[shot], buffers.frame, reason)) {
          CameraSearch search;
          search_camera(buffers.frame.view(), 0, search);
          if (search.found)
            rule[k] = search.cells.rule == CellRule::kFixed ? 0 : 1;
        }
        done_with_picture(buffers.frame);
        give_budget(budget, cost);
      },
      {});
  int fixed = 0, classes = 0;
  for (const signed char r : rule) {
    fixed += r == 0;
    classes += r == 1;
  }
  if (fixed + classes == 0) return;
  size.found = true;
  size.geometry = GridGeometry{};
  size.rule = classes > 0 ? CellRule::kCameraClasses : CellRule::kCamera;
  size.at_geometry = static_cast<std::uint32_t>(fixed + classes);
}

// Settles the geometry of |size| from the first of its shots (|members|,
// in name order) that show a grid, searched in parallel on up to |jobs|
// threads. The first round searches kSettleShots shots and no more: a
// screen being redrawn costs a search many times that of one that shows
// its grid, and the shots after the first kSettleShots that show one are
// never needed. Later rounds, met only when some showed none, search
// |jobs| at a time.
void settle_size(SizeGeometry& size, const std::vector<std::uint32_t>& members,
                 const std::vector<std::string>& shots,
                 const std::vector<ShotLook>& looks, unsigned jobs,
                 PictureBudget& budget) {
  std::vector<GridSearch> found;
  std::vector<std::uint32_t> found_shots;
  const std::size_t tries = std::min(members.size(), kSettleTries);
  for (std::size_t from = 0; from < tries && found.size() < kSettleShots;) {
    const std::size_t wanted = kSettleShots - found.size();
    const std::size_t count = std::min(
        from == 0 ? wanted : std::max<std::size_t>(wanted, jobs), tries - from);
    std::vector<GridSearch> searches(count);
    run_parallel(
        static_cast<std::uint32_t>(count), jobs,
        [&](std::uint32_t k, SourceBuffers& buffers) {
          const std::uint32_t shot = members[from + k];
          std::string reason;
          take_budget(budget, picture_cost(looks[shot]));
          if (shot_picture(shots[shot], looks[shot], buffers.frame, reason))
            searches[k] =
                search_any_size(buffers.frame.view(), GridSearchOptions{});
          done_with_picture(buffers.frame);
          give_budget(budget, picture_cost(looks[shot]));
        },
        {});
    for (std::size_t k = 0; k < count; ++k)
      if (searches[k].found && found.size() < kSettleShots) {
        found.push_back(searches[k]);
        found_shots.push_back(members[from + k]);
      }
    from += count;
    if (stop_requested()) return;
  }
  if (found.empty())
    settle_by_classes(members, shots, looks, jobs, budget, found, found_shots,
                      size);
  if (found.empty()) {
    settle_by_camera(members, shots, looks, jobs, budget, size);
    return;
  }
  const SettledGeometry settled = settle_geometry(found);
  if (!settled.found) return;
  size.found = true;
  size.geometry = settled.geometry;
  // A shot that does not decode here but whose grid lies a whole cell or
  // more away splits the pile: nothing can say which of the two is meant.
  // Judged as every shot is, from its grid rows where it is a plain BMP.
  std::vector<char> here(found.size(), 0);
  run_parallel(static_cast<std::uint32_t>(found.size()), jobs,
               [&](std::uint32_t k, SourceBuffers& buffers) {
                 const std::uint32_t shot = found_shots[k];
                 here[k] =
                     judge_shot_at(shots[shot], looks[shot], settled.geometry,
                                   buffers, budget, size.rule)
                                 .kind == ShotKind::kCounts
                         ? 1
                         : 0;
               },
               {});
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (here[k] != 0) {
      ++size.at_geometry;
    } else if (whole_cells_apart(found[k].best, settled.geometry)) {
      if (size.at_other == 0) size.other = found[k].best;
      ++size.at_other;
    }
  }
  size.split = size.at_other != 0;
}

// The shots of each size that do not decode at its grid (|failing|, in
// name order) are searched for a grid of their own: one that is not a
// whole cell from the size's starts a stretch of the size, settled on the
// first kSettleShots of its shots that show it, and the shots of each
// stretch are judged at its geometry. Most shots whose grid lies a whole
// cell away split the size, as at its first shots; the shots after the
// size's last one counted that show a grid but decode at none are kept
// for the report.
void judge_stretches(const std::vector<std::string>& shots, unsigned jobs,
                     PileJudgement& pile,
                     const std::vector<std::uint32_t>& failing,
                     const std::vector<std::uint32_t>& size_of,
                     const std::vector<std::uint32_t>& first_counted,
                     std::vector<std::uint32_t>& last_counted,
                     PictureBudget& budget, std::mutex& mutex) {
  std::vector<GridSearch> searches(failing.size());
  run_parallel(
      static_cast<std::uint32_t>(failing.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        const std::uint32_t shot = failing[k];
        std::string reason;
        take_budget(budget, picture_cost(pile.looks[shot]));
        if (shot_picture(shots[shot], pile.looks[shot], buffers.frame, reason))
          searches[k] =
              search_any_size(buffers.frame.view(), GridSearchOptions{});
        done_with_picture(buffers.frame);
        give_budget(budget, picture_cost(pile.looks[shot]));
      },
      {});
  if (stop_requested()) return;
  // Each failing shot's stretch, by its index in the size's stretches
  // (the first being the size's own grid), or -1.
  std::vector<std::int32_t> member(failing.size(), -1);
  std::vector<char> showing(failing.size(), 0);
  std::vector<std::uint32_t> found(pile.sizes.size(), 0);
  for (std::size_t k = 0; k < failing.size(); ++k) {
    const std::uint32_t shot = failing[k];
    SizeGeometry& size = pile.sizes[size_of[shot]];
    const GridSearch& search = searches[k];
    if (search.found) ++found[size_of[shot]];
    if (!starts_stretch(size.geometry, search)) {
      if (search.found && whole_cells_apart(search.best, size.geometry)) {
        if (size.at_other == 0) size.other = search.best;
        ++size.at_other;
      } else {
        showing[k] = shows_grid(search);
      }
      continue;
    }
    if (size.stretches.empty()) {
      GridStretch first;
      first.geometry = size.geometry;
      first.settled = true;
      size.stretches.push_back(first);
    }
    std::size_t j = 1;
    while (j < size.stretches.size() &&
           !same_grid(search.best, size.stretches[j].geometry))
      ++j;
    if (j == size.stretches.size()) {
      GridStretch added;
      added.geometry = search.best;
      size.stretches.push_back(std::move(added));
    }
    GridStretch& stretch = size.stretches[j];
    if (stretch.searches.size() < kSettleShots)
      stretch.searches.push_back(search);
    member[k] = static_cast<std::int32_t>(j);
  }
  for (std::size_t z = 0; z < pile.sizes.size(); ++z) {
    SizeGeometry& size = pile.sizes[z];
    if (size.at_other != 0 && 2 * size.at_other > found[z]) {
      size.split = true;
      pile.split = true;
    }
    for (GridStretch& stretch : size.stretches) {
      if (stretch.settled) continue;
      const SettledGeometry settled = settle_geometry(stretch.searches);
      if (settled.found) stretch.geometry = settled.geometry;
      stretch.settled = true;
      stretch.searches.clear();
    }
  }
  if (pile.split) return;
  run_parallel(
      static_cast<std::uint32_t>(failing.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        if (member[k] < 0) return;
        const std::uint32_t shot = failing[k];
        SizeGeometry& size = pile.sizes[size_of[shot]];
        GridStretch& stretch =
            size.stretches[static_cast<std::size_t>(member[k])];
        const ShotVerdict verdict = judge_shot_at(
            shots[shot], pile.looks[shot], stretch.geometry, buffers, budget);
        if (verdict.kind != ShotKind::kCounts) return;
        std::lock_guard<std::mutex> lock(mutex);
        take_back_not_decoding(pile);
        count_shot(pile, verdict, buffers.shot.judgement.payload, shot);
        pile.looks[shot].stretch = member[k];
        if (stretch.from.shot == kNoShot || shot < stretch.from.shot)
          stretch.from.shot = shot;
        std::uint32_t& last = last_counted[size_of[shot]];
        if (last == kNoShot || shot > last) last = shot;
      },
      {});
  for (std::size_t z = 0; z < pile.sizes.size(); ++z) {
    SizeGeometry& size = pile.sizes[z];
    if (!size.stretches.empty()) size.stretches[0].from.shot = first_counted[z];
    // A stretch at which no shot counted is none.
    std::erase_if(size.stretches,
                  [](const GridStretch& s) { return s.from.shot == kNoShot; });
    if (size.stretches.size() == 1) {
      size.geometry = size.stretches[0].geometry;
      size.stretches.clear();
    }
  }
  // Shots after the last one counted of their size, at any stretch.
  for (std::size_t k = 0; k < failing.size(); ++k) {
    const std::uint32_t shot = failing[k];
    SizeGeometry& size = pile.sizes[size_of[shot]];
    const std::uint32_t last = last_counted[size_of[shot]];
    if (!showing[k] || last == kNoShot || shot < last) continue;
    ++size.trailing;
    if (size.trailing_named.size() < kNamedShots)
      size.trailing_named.push_back({shot, 0, 0});
    size.trailing_last = {shot, 0, 0};
  }
}

// A camera's shots that decoded at no map of their own (|lost|) are given
// one more chance: the screen followed into each from the map of the
// nearest shot of its size before it that decoded (|decoded|, each with
// its map), and failing that from the nearest after it, no more, as every
// reading is one more try at the control block's sum. Judged once every
// shot's own search is done, from those maps alone, and counted in shot
// order: the same on any number of threads.
void follow_lost_shots(
    const std::vector<std::string>& shots, unsigned jobs, PileJudgement& pile,
    std::vector<std::pair<std::uint32_t, CameraMap>>& decoded,
    std::vector<std::uint32_t>& lost, const std::vector<std::uint32_t>& size_of,
    PictureBudget& budget) {
  if (lost.empty() || decoded.empty()) return;
  std::sort(lost.begin(), lost.end());
  std::sort(decoded.begin(), decoded.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  struct Followed {
    ShotVerdict verdict;
    Payload payload = {};
    CameraMap from;
  };
  std::vector<Followed> followed(lost.size());
  run_parallel(
      static_cast<std::uint32_t>(lost.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        const std::uint32_t shot = lost[k];
        const std::uint32_t size = size_of[shot];
        const auto after = std::lower_bound(
            decoded.begin(), decoded.end(), shot,
            [](const auto& d, std::uint32_t s) { return d.first < s; });
        std::vector<CameraMap> from;
        for (auto at = after; at != decoded.begin();) {
          --at;
          if (size_of[at->first] != size) continue;
          from.push_back(at->second);
          break;
        }
        for (auto at = after; at != decoded.end(); ++at) {
          if (size_of[at->first] != size) continue;
          from.push_back(at->second);
          break;
        }
        if (from.empty()) return;
        std::size_t used = 0;
        const ShotVerdict verdict = follow_shot_at(
            shots[shot], pile.looks[shot], from, used, buffers, budget);
        if (verdict.kind == ShotKind::kCounts)
          followed[k] = {verdict, buffers.shot.judgement.payload, from[used]};
      },
      {});
  for (std::size_t k = 0; k < lost.size(); ++k) {
    if (followed[k].verdict.kind != ShotKind::kCounts) continue;
    const std::uint32_t shot = lost[k];
    take_back_not_decoding(pile);
    count_shot(pile, followed[k].verdict, followed[k].payload, shot);
    ShotLook& look = pile.looks[shot];
    look.followed = true;
    look.followed_from = followed[k].from;
    ++pile.sizes[size_of[shot]].followed;
  }
}

}  // namespace

void judge_pile(const std::vector<std::string>& shots, unsigned jobs,
                PileJudgement& pile, const JudgingProgress& progress,
                const PileGrid& grid, const std::vector<SizeGeometry>& known,
                const std::vector<FirstLook>& first) {
  const auto total = static_cast<std::uint32_t>(shots.size());
  std::mutex mutex;
  std::uint32_t judged = 0;
  const auto tick = [&] {
    if (!progress) return;
    std::unique_lock<std::mutex> lock(mutex);
    const std::uint32_t now = judged;
    const std::uint8_t found = frames_found_in_a_row(pile.tally);
    lock.unlock();
    progress(now, total, found);
  };
  if (progress) progress(0, total, 0);
  PictureBudget budget(kPictureBudgetBytes);
  pile.looks.assign(total, ShotLook{});

  // First every shot is looked at: captures are judged there and then,
  // other pictures only sized.
  run_parallel(
      total, jobs,
      [&](std::uint32_t shot, SourceBuffers& buffers) {
        ShotVerdict verdict;
        ShotLook look;
        // A capture judged at the first look is not read again.
        const FirstLook* seen = first.empty() ? nullptr : &first[shot];
        if (seen != nullptr && seen->judged) {
          look.form = ShotForm::kCapture;
          verdict = seen->verdict;
        } else if (seen == nullptr || !look_from_first(*seen, look)) {
          look = look_at_shot(shots[shot], buffers, budget, verdict);
        }
        const Payload& payload = seen != nullptr && seen->judged
                                     ? seen->payload
                                     : buffers.shot.judgement.payload;
        std::lock_guard<std::mutex> lock(mutex);
        switch (look.form) {
          case ShotForm::kCapture:
            if (verdict.kind == ShotKind::kDoesNotDecode) {
              // Counted once it is known whether any capture decodes.
              look.capture_not_decoding = true;
              break;
            }
            count_shot(pile, verdict, payload, shot);
            ++judged;
            break;
          case ShotForm::kNotCapture:
            pile.not_captures.shots.add(shot);
            ++judged;
            break;
          case ShotForm::kUnreadable:
            pile.unreadable.shots.add(shot);
            ++judged;
            break;
          case ShotForm::kPlainBmp:
          case ShotForm::kPicture:
          case ShotForm::kVideoFrame:
            break;
        }
        pile.looks[shot] = std::move(look);
      },
      tick);
  if (stop_requested()) return;

  // Captures that do not decode as they are: when none does, the grid of
  // the whole chain lies elsewhere, and they are judged again as shots of
  // their size; otherwise they are most often screens being redrawn.
  for (std::uint32_t shot = 0; shot < pile.looks.size(); ++shot) {
    ShotLook& look = pile.looks[shot];
    if (!look.capture_not_decoding) continue;
    if (pile.counted != 0) {
      count_shot(pile, frame_verdict(0), {}, shot);
      ++judged;
      continue;
    }
    look.form = ShotForm::kPlainBmp;
    look.width = kCaptureWidth;
    look.height = kCaptureHeight;
  }

  // The other shots by size, each size's in name order.
  std::vector<std::vector<std::uint32_t>> members;
  std::vector<std::uint32_t> size_of(total, 0);
  for (std::uint32_t shot = 0; shot < total; ++shot) {
    const ShotLook& look = pile.looks[shot];
    if (look.form != ShotForm::kPlainBmp && look.form != ShotForm::kPicture)
      continue;
    std::size_t k = 0;
    while (k < pile.sizes.size() && (pile.sizes[k].width != look.width ||
                                     pile.sizes[k].height != look.height))
      ++k;
    if (k == pile.sizes.size()) {
      SizeGeometry size;
      size.width = look.width;
      size.height = look.height;
      pile.sizes.push_back(size);
      members.emplace_back();
    }
    ++pile.sizes[k].shots;
    if (look.capture_not_decoding) ++pile.sizes[k].captures;
    members[k].push_back(shot);
    size_of[shot] = static_cast<std::uint32_t>(k);
  }
  for (std::size_t k = 0; k < pile.sizes.size(); ++k) {
    if (grid.given) {
      pile.sizes[k].found = true;
      pile.sizes[k].geometry = grid.geometry;
    } else {
      SizeGeometry& size = pile.sizes[k];
      settle_size(size, members[k], shots, pile.looks, jobs, budget);
      const SizeGeometry* earlier =
          picture_size(known, size.width, size.height);
      if (earlier != nullptr && earlier->found && !size.split) {
        if (size.found && whole_cells_apart(size.geometry, earlier->geometry)) {
          size.split = true;
          size.other = size.geometry;
          size.at_other = size.at_geometry;
          size.at_geometry = earlier->at_geometry;
        }
        size.found = true;
        size.geometry = earlier->geometry;
      }
    }
    if (stop_requested()) return;
    if (pile.sizes[k].split) pile.split = true;
  }
  if (pile.split) return;

  // Then every other shot at its size's geometry.
  std::vector<std::uint32_t> others;
  for (const std::vector<std::uint32_t>& m : members)
    others.insert(others.end(), m.begin(), m.end());
  std::sort(others.begin(), others.end());
  // The shots that do not decode at their size's grid, with the control
  // block read there.
  std::vector<std::pair<std::uint32_t, ControlBlock>> failing;
  std::vector<std::uint32_t> first_counted(pile.sizes.size(), kNoShot);
  std::vector<std::uint32_t> last_counted(pile.sizes.size(), kNoShot);
  // A camera's shots: those that decoded, with their maps, and those that
  // decoded at none.
  std::vector<std::pair<std::uint32_t, CameraMap>> decoded;
  std::vector<std::uint32_t> lost;
  run_parallel(
      static_cast<std::uint32_t>(others.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        const std::uint32_t shot = others[k];
        const SizeGeometry& size = pile.sizes[size_of[shot]];
        ShotVerdict verdict;
        verdict.kind = ShotKind::kDoesNotDecode;
        if (size.found)
          verdict = judge_shot_at(shots[shot], pile.looks[shot], size.geometry,
                                  buffers, budget, size.rule);
        std::lock_guard<std::mutex> lock(mutex);
        count_shot(pile, verdict, buffers.shot.judgement.payload, shot);
        if (verdict.kind == ShotKind::kNotCapture)
          pile.looks[shot].reason = verdict.reason;
        if (size.found && camera_rule(size.rule)) {
          if (verdict.kind == ShotKind::kCounts)
            decoded.push_back({shot, buffers.camera.map});
          else if (verdict.kind == ShotKind::kDoesNotDecode)
            lost.push_back(shot);
        }
        // A camera's shots are each searched already.
        if (verdict.kind == ShotKind::kDoesNotDecode && size.found &&
            !grid.given && !camera_rule(size.rule))
          failing.push_back({shot, buffers.shot.judgement.control});
        std::uint32_t& first = first_counted[size_of[shot]];
        std::uint32_t& last = last_counted[size_of[shot]];
        if (verdict.kind == ShotKind::kCounts) {
          if (first == kNoShot || shot < first) first = shot;
          if (last == kNoShot || shot > last) last = shot;
        }
        ++judged;
      },
      tick);
  if (!stop_requested())
    follow_lost_shots(shots, jobs, pile, decoded, lost, size_of, budget);
  // Shots whose control block reads at their size's grid as a counted
  // frame's show that grid: they are not searched for another.
  std::vector<std::uint32_t> searched;
  for (const auto& [shot, control] : failing)
    if (!tallied_control_block(pile.tally, control)) searched.push_back(shot);
  if (!searched.empty() && !stop_requested()) {
    std::sort(searched.begin(), searched.end());
    judge_stretches(shots, jobs, pile, searched, size_of, first_counted,
                    last_counted, budget, mutex);
  }
  tick();
}
