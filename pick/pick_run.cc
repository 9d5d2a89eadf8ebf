#include "pick/pick_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include "capture/grid_search.h"
#include "capture/grid_stretch.h"
#include "cassette/k7_writer.h"
#include "companion/grid_text.h"
#include "companion/shot_list.h"
#include "companion/shown_name.h"
#include "media/cpu_count.h"
#include "media/shot_time.h"
#include "pick/parallel.h"
#include "pick/pick_report.h"
#include "pick/pile.h"
#include "pick/platform.h"
#include "pick/series_captures.h"
#include "pick/series_writer.h"
#include "pick/shot_judge.h"
#include "pick/video_shots.h"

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
                search_grid(buffers.frame.view(), GridSearchOptions{});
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
  if (found.empty()) return;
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
          searches[k] = search_grid(buffers.frame.view(), GridSearchOptions{});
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

// A folder of its own for the series when only the K7 is asked for:
// hidden, beside the K7 file, and removed with all it holds when the run
// ends, however it ends.
struct SeriesFolder {
  std::string path;
  SeriesFolder() = default;
  SeriesFolder(const SeriesFolder&) = delete;
  SeriesFolder& operator=(const SeriesFolder&) = delete;
  ~SeriesFolder() {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

// Creates |folder| beside the file |beside|; false with |reason|.
bool make_series_folder(const std::string& beside, SeriesFolder& folder,
                        std::string& reason) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(beside).parent_path();
  std::random_device device;
  std::mt19937 generator(device());
  constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = ".scantape-pick-";
    for (int i = 0; i < 6; ++i)
      name += kLetters[generator() % (sizeof kLetters - 1)];
    name += ".series";
    const fs::path path = parent / name;
    std::error_code error;
    if (fs::create_directory(path, error)) {
      folder.path = path.string();
      return true;
    }
    if (error) {
      reason = error.message();
      return false;
    }
  }
  reason = "no free name for a folder";
  return false;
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
        if (verdict.kind == ShotKind::kDoesNotDecode && size.found &&
            !grid.given)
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

namespace {

// A recording met among the shots, open, or refused with its reason.
struct OpenedVideo {
  VideoHandle handle;
  std::string reason;
};

// Judges shots among which are recordings, in the order given: each run of
// pictures as judge_pile() does, each recording as it streams. The names of
// the shots that are no recording's frames go to |names|; |runs| gets one
// entry a recording.
void judge_with_videos(const std::vector<std::string>& shots,
                       std::vector<OpenedVideo>& opened, unsigned jobs,
                       PileJudgement& pile, std::vector<std::string>& names,
                       KeptCaptures& kept, std::vector<VideoRun>& runs,
                       const JudgingProgress& progress,
                       const VideoProgress& video_progress,
                       const PileGrid& grid) {
  std::vector<std::string> pictures;
  const auto judge_pictures = [&] {
    if (pictures.empty()) return;
    auto part = std::make_unique<PileJudgement>();
    judge_pile(pictures, jobs, *part, progress, grid, pile.sizes);
    add_pile(pile, *part, shot_count(pile));
    names.insert(names.end(), pictures.begin(), pictures.end());
    pictures.clear();
  };
  for (std::size_t k = 0; k < shots.size() && !stop_requested(); ++k) {
    OpenedVideo& video = opened[k];
    if (!video.handle && video.reason.empty()) {
      pictures.push_back(shots[k]);
      continue;
    }
    judge_pictures();
    if (!video.handle) {
      // Named as a recording, but none that can be read.
      ShotLook look;
      look.form = ShotForm::kNotCapture;
      look.reason = video.reason;
      pile.not_captures.shots.add(shot_count(pile));
      pile.looks.push_back(std::move(look));
      names.push_back(shots[k]);
      continue;
    }
    VideoRun run;
    const std::size_t sizes_before = pile.sizes.size();
    judge_video(shots[k], video.handle, jobs, grid, pile, kept, run,
                video_progress);
    for (std::size_t s = sizes_before; s < pile.sizes.size(); ++s)
      pile.sizes[s].video = static_cast<std::int32_t>(pile.videos.size()) - 1;
    video.handle.reset();
    runs.push_back(std::move(run));
  }
  judge_pictures();
}

}  // namespace

int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err) {
  const ShotList list = list_shots(options.shots);
  for (const ShotListFault& fault : list.faults)
    err << kProgram << "cannot list directory " << shown_path(fault.name)
        << ": " << fault.reason << "\n";
  // A refusal of the series or of the K7 file comes after the shots that
  // are not there, so that what the user must fix first is named first.
  const auto name_missing_shots = [&] {
    for (const std::string& shot : list.shots) {
      std::error_code error;
      if (std::filesystem::exists(shot, error)) continue;
      err << kProgram << "cannot be read: " << shown_path(shot) << " ("
          << (error
                  ? error
                  : std::make_error_code(std::errc::no_such_file_or_directory))
                 .message()
          << ")\n";
    }
  };
  const bool k7 = !options.k7.empty();
  const std::string k7_file = k7_base_name(options.k7) + ".k7";
  if (k7 && !options.force) {
    std::error_code error;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(k7_file, error))) {
      name_missing_shots();
      err << kProgram << "the K7 file " << shown_path(k7_file)
          << " exists: use -f to replace it; nothing written\n";
      return kPickFailed;
    }
  }
  // With only the K7 asked for, the series is made in a folder of its own
  // and goes with it.
  SeriesFolder series_folder;
  PickOptions series = options;
  if (k7 && !options.output_given) {
    std::string reason;
    if (!make_series_folder(k7_file, series_folder, reason)) {
      err << kProgram << "cannot make a folder beside " << shown_path(k7_file)
          << ": " << reason << "; nothing written\n";
      return kPickFailed;
    }
    series.prefix =
        (std::filesystem::path(series_folder.path) / "cap").string();
  }
  const bool series_shown = !k7 || options.output_given;
  std::string problem;
  if (!check_series_names(series.prefix, series.digits, list.shots,
                          series.force, problem)) {
    name_missing_shots();
    // The problem names series files and shots: shown escaped, as names.
    err << kProgram << shown_path(problem) << "\n";
    return kPickFailed;
  }

  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = usable_cpu_count();
  auto pile = std::make_unique<PileJudgement>();
  ProgressLine line;
  line.err = &err;
  JudgingProgress progress;
  if (terminal)
    progress = [&line](std::uint32_t judged, std::uint32_t total,
                       std::uint8_t found) {
      line.draw(progress_line(judged, total, found));
    };
  PileGrid grid;
  grid.given = options.grid_given;
  if (grid.given) grid.geometry = rectangle_geometry(options.grid);
  // Recordings among the shots are opened first; a file named as one that
  // no library reads is refused with the video reader's reason.
  // Every shot is looked at first, opened once on |jobs| threads: those that
  // may be recordings are told, and captures judged.
  std::vector<FirstLook> first(list.shots.size());
  run_parallel(
      static_cast<std::uint32_t>(list.shots.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        first[k] = first_look(list.shots[k], buffers.shot);
      },
      [] {});
  std::vector<OpenedVideo> opened(list.shots.size());
  bool videos = false;
  for (std::size_t k = 0; k < list.shots.size() && !stop_requested(); ++k) {
    if (!first[k].maybe_video) continue;
    std::string reason;
    opened[k].handle = open_video(list.shots[k], reason);
    if (!opened[k].handle && has_video_extension(list.shots[k]))
      opened[k].reason = reason.empty() ? "cannot be read" : reason;
    if (opened[k].handle || !opened[k].reason.empty()) videos = true;
  }
  if (stop_requested()) return kPickFailed;
  std::vector<std::string> names;
  auto kept = std::make_shared<KeptCaptures>();
  {
    const std::filesystem::path folder =
        std::filesystem::path(series_name(series.prefix, series.digits, 1))
            .parent_path();
    kept->folder = folder.empty() ? std::string(".") : folder.string();
  }
  // The series is held from before a recording's first capture is kept
  // beside it until it is written, or, without recordings, while it is
  // written; kept captures a killed run left go once it is held.
  const std::string first_name = series_name(series.prefix, series.digits, 1);
  const auto hold_series = [&](SeriesWritten& refused) {
    unsigned removed = 0;
    if (!lock_kept_captures(*kept, first_name, refused.in_use, refused.problem,
                            removed))
      return false;
    if (removed != 0)
      err << kProgram << "removed "
          << plural(removed, "kept capture", "kept captures")
          << " left by an earlier run that was killed\n";
    return true;
  };
  const auto say_not_written = [&](const SeriesWritten& written) {
    out << std::flush;
    err << kProgram << shown_path(written.problem)
        << (written.in_use  ? "; nothing written\n"
            : options.force ? "; the old series is kept as it was\n"
                            : "; no series file left\n");
  };
  if (videos) {
    SeriesWritten refused;
    if (!hold_series(refused)) {
      say_not_written(refused);
      return kPickFailed;
    }
  }
  std::vector<VideoRun> runs;
  if (!videos) {
    judge_pile(list.shots, jobs, *pile, progress, grid, {}, first);
    names = list.shots;
  } else {
    VideoProgress video_progress;
    if (terminal)
      video_progress = [&line](const std::string& position,
                               std::uint8_t found) {
        line.draw(video_progress_line(shown_path(position), found));
      };
    judge_with_videos(list.shots, opened, jobs, *pile, names, *kept, runs,
                      progress, video_progress, grid);
  }
  line.clear();
  if (stop_requested()) return kPickFailed;
  for (std::size_t v = 0; v < runs.size(); ++v)
    if (runs[v].decode_errors != 0)
      err << kProgram << shown_path(pile->videos[v]) << ": "
          << plural(static_cast<std::uint32_t>(runs[v].decode_errors),
                    "decode error", "decode errors")
          << (runs[v].last_error.empty()
                  ? std::string()
                  : " (last: " + shown_message(runs[v].last_error) + ")")
          << "\n";
  ShotList named = list;
  named.shots = names;
  const std::vector<std::string>& shots = named.shots;

  report_grids(*pile, shots, out);
  report_trailing(*pile, shots, out, err);
  if (pile->split) {
    out << std::flush;
    for (const SizeGeometry& size : pile->sizes) {
      if (!size.split) continue;
      err << kProgram << "the " << size_words(size)
          << " shots are split between two grids a whole cell apart, at "
          << grid_place_text(size.geometry) << " ("
          << plural(size.at_geometry, "shot", "shots") << ") and at "
          << grid_place_text(size.other) << " ("
          << plural(size.at_other, "shot", "shots")
          << "): set one with --grid; nothing written\n";
    }
    return kPickFailed;
  }
  report_pile(*pile, named, out, err);
  if (pile->counted == 0) {
    out << std::flush;
    err << kProgram << "no shot is a capture that decodes: nothing written\n";
    return kPickFailed;
  }
  const SeriesVerdict verdict = judge_series(pile->tally);
  if (!verdict.complete()) {
    out << std::flush;
    report_incomplete(verdict, *pile, shots, err);
    return kPickFailed;
  }
  const bool cut_short = ends_on_highest_frame(*pile, verdict.highest);
  if (options.frames != 0 && verdict.highest != options.frames) {
    out << std::flush;
    if (cut_short && verdict.highest < options.frames)
      err << kProgram << cut_short_line(verdict.highest) << "\n";
    err << kProgram << (verdict.highest < options.frames ? "only " : "")
        << plural(verdict.highest, "frame", "frames") << " seen, "
        << options.frames << " expected (--frames): nothing written\n";
    return kPickFailed;
  }

  std::vector<SeriesFile> files;
  // Kept captures painted from classified cells, named so in the report.
  unsigned painted = 0;
  auto ahead = std::make_shared<CapturesAhead>();
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const std::uint32_t winner = verdict.winners[n].shot;
    // A winner is a shot the tally names: its look is held.
    const ShotLook* winner_look = shot_look(*pile, winner);
    const ShotLook look = winner_look != nullptr ? *winner_look : ShotLook{};
    const std::string winner_name = shot_name(*pile, shots, winner);
    const auto frame = static_cast<std::uint8_t>(n);
    const std::string name = series_name(series.prefix, series.digits, frame);
    if (look.form == ShotForm::kCapture) {
      files.push_back({winner_name, name, {}});
      continue;
    }
    if (look.form == ShotForm::kVideoFrame) {
      // The frame is gone: its capture, or that of a later shot of the
      // same payload, was kept while the recording streamed.
      const Payload payload = winning_payload(pile->tally.frames[n], winner);
      SeriesFile file{winner_name, name, {}};
      file.capture = [kept, frame, payload, shot = winner_name](
                         MadeCapture& made, std::string& reason) {
        const KeptCapture* capture = kept_capture(*kept, frame, payload);
        if (capture == nullptr) {
          reason = "the capture of " + shot + " was not kept";
          return false;
        }
        // The kept file, read back whole, is checked before it is linked.
        if (!kept_capture_bytes(*capture, made.bytes, reason)) return false;
        made.file = capture->file;
        if (!capture_bytes_decode(made.bytes, frame, payload)) {
          reason = "the capture made from " + shot +
                   " does not decode as frame " + std::to_string(frame);
          return false;
        }
        return true;
      };
      files.push_back(std::move(file));
      continue;
    }
    // Shots of other sizes or layouts are written as the capture scantape
    // reads, rectified at their size's geometry.
    const SizeGeometry* size =
        picture_size(pile->sizes, look.width, look.height);
    CaptureJob job;
    job.shot = winner_name;
    job.look = look;
    job.geometry = size != nullptr ? size->geometry : GridGeometry{};
    job.rule = size != nullptr ? size->rule : CellRule::kFixed;
    if (job.rule == CellRule::kClasses) ++painted;
    if (size != nullptr && look.stretch >= 0 &&
        static_cast<std::size_t>(look.stretch) < size->stretches.size())
      job.geometry =
          size->stretches[static_cast<std::size_t>(look.stretch)].geometry;
    job.frame = frame;
    job.payload = winning_payload(pile->tally.frames[n], winner);
    const std::size_t index = ahead->jobs.size();
    ahead->jobs.push_back(std::move(job));
    SeriesFile file{winner_name, name, {}};
    file.capture = [ahead, index](MadeCapture& made, std::string& reason) {
      return take_capture(*ahead, index, made.bytes, reason);
    };
    files.push_back(std::move(file));
  }
  // The captures are made on the judging threads while the writer writes.
  PictureBudget budget(kPictureBudgetBytes);
  ahead->budget = &budget;
  ahead->slots.resize(ahead->jobs.size());
  const unsigned making = capture_makers(ahead->jobs, jobs);
  ahead->most_ahead = making < jobs ? kBmpCapturesAhead : jobs;
  std::vector<std::thread> makers;
  for (unsigned t = 0; t < std::min<std::size_t>(making, ahead->jobs.size());
       ++t) {
    try {
      makers.emplace_back(make_captures_ahead, std::ref(*ahead));
    } catch (const std::system_error&) {
      break;
    }
  }
  if (makers.empty() && !ahead->jobs.empty()) {
    // No thread: each capture is made when the writer asks for it.
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (!files[k].capture) continue;
      const std::size_t index = static_cast<std::size_t>(std::count_if(
          files.begin(), files.begin() + static_cast<std::ptrdiff_t>(k),
          [](const SeriesFile& f) { return static_cast<bool>(f.capture); }));
      files[k].capture = [ahead, index](MadeCapture& made,
                                        std::string& reason) {
        Frame picture;
        return make_capture(ahead->jobs[index], picture, made.bytes, reason);
      };
    }
  }
  // Whatever ends the writing, the makers stop and are joined.
  struct Joined {
    CapturesAhead& ahead;
    std::vector<std::thread>& makers;
    ~Joined() {
      {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ahead.stop = true;
      }
      ahead.changed.notify_all();
      for (std::thread& maker : makers) maker.join();
    }
  } joined{*ahead, makers};
  // The whole report is written before the series is put in place.
  SeriesPlan plan;
  plan.every_name = every_series_name(series.prefix, series.digits);
  plan.ready = [&](const SeriesWritten& made) {
    report_table(verdict, *pile, shots, out);
    if (!series_shown) {
      if (verdict.highest < kMostFrames)
        out << "Frames above " << int{verdict.highest}
            << ", if the sender sent any, cannot be seen in the shots.\n";
      return static_cast<bool>(out << std::flush);
    }
    out << "Wrote " << shown_path(files.front().name);
    if (files.size() > 1) out << " to " << shown_path(files.back().name);
    out << ": ";
    std::string made_words;
    const auto add = [&made_words](unsigned count, const std::string& words) {
      if (count == 0) return;
      if (!made_words.empty()) made_words += ", ";
      made_words += words;
    };
    add(made.links, plural(made.links, "hard link", "hard links"));
    add(made.copies, plural(made.copies, "copy", "copies"));
    add(made.captures,
        plural(made.captures, "rectified capture", "rectified captures") +
            (painted == 0 ? ""
             : painted == made.captures
                 ? ", painted from classified cells"
                 : " (" + std::to_string(painted) +
                       " painted from classified cells)"));
    out << made_words;
    out << "\n";
    if (verdict.highest < kMostFrames)
      out << "Frames above " << int{verdict.highest}
          << ", if the sender sent any, cannot be seen in the shots.\n";
    if (cut_short && !k7) out << cut_short_line(verdict.highest) << "\n";
    if (k7) return static_cast<bool>(out << std::flush);
    if (has_control_characters(options.prefix)) {
      // Typed as shown, the escaped prefix would name other files.
      out << "scantape answers cannot be typed: the series names hold "
             "control characters; rename the series files first, then "
             "answer scantape with their new prefix, "
          << options.digits << " and " << int{verdict.highest} << "\n";
    } else {
      out << "scantape answers: " << options.prefix << " " << options.digits
          << " " << int{verdict.highest} << "\n"
          << "then a K7 file name and the load and exec addresses, such as: "
             "prog 8192 8192\n";
    }
    return static_cast<bool>(out << std::flush);
  };
  SeriesWritten written;
  if (kept->locked || hold_series(written)) {
    plan.held_lock = &kept->lock;
    written = write_series(files, options.copy, options.force, plan);
  }
  const std::string killed_run = killed_run_note(written);
  if (!killed_run.empty()) err << kProgram << killed_run << "\n";
  if (!written.ok) {
    say_not_written(written);
    return kPickFailed;
  }
  if (!k7) return kPickDone;
  if (cut_short) err << kProgram << cut_short_line(verdict.highest) << "\n";
  // The K7 of the winning payloads, which the series' captures decode as:
  // what scantape writes from the series, by the same writer.
  std::vector<std::uint8_t> data(std::size_t{verdict.highest} * kPayloadBytes);
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const Payload payload =
        winning_payload(pile->tally.frames[n], verdict.winners[n].shot);
    std::copy(
        payload.begin(), payload.end(),
        data.begin() + static_cast<std::ptrdiff_t>((n - 1) * kPayloadBytes));
  }
  out << std::flush;
  return write_k7(k7_base_name(options.k7), options.load_address,
                  options.exec_address, data.data(),
                  static_cast<std::uint32_t>(data.size()))
             ? kPickDone
             : kPickFailed;
}
