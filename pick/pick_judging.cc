/*
 * Takes a run's shots through two steps that must come in this order. look_at_shots() looks at
 * every shot in parallel, drops the names of files already listed and opens the recordings;
 * judge_shots() then takes those results and judges the pile with or without recordings, as the
 * |videos| flag says. The shots, their first looks and their opened videos are matched by index
 * alone, so whatever removes or moves an entry in one must do the same in the others.
 */
#include "pick/pick_judging.h"

#include <cstdint>

#include "companion/grid_text.h"
#include "companion/recording_name.h"
#include "companion/shown_name.h"
#include "media/cpu_count.h"
#include "media/video_file.h"
#include "pick/parallel.h"
#include "pick/picture_pile.h"
#include "pick/platform.h"

unsigned judging_threads(const PickOptions& options) {
  return options.jobs != 0 ? options.jobs : usable_cpu_count();
}

PileGrid pile_grid(const PickOptions& options) {
  PileGrid grid;
  grid.given = options.grid_given;
  if (grid.given) grid.geometry = rectangle_geometry(options.grid);
  return grid;
}

LookedShots look_at_shots(ShotList& list, unsigned jobs) {
  LookedShots looked;
  looked.first.resize(list.shots.size());
  run_parallel(
      static_cast<std::uint32_t>(list.shots.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        // Each index writes only its own element of a vector sized beforehand, so the threads need
        // no lock.
        looked.first[k] = first_look(list.shots[k], buffers.shot);
      },
      [] {});
  // Each file once, by the keys its look told.
  std::vector<FileKey> keys(list.shots.size());
  // Filled after the threads have ended: vector<bool> packs its flags together, so even different
  // elements may not be written in parallel.
  std::vector<bool> keyed(list.shots.size());
  for (std::size_t k = 0; k < list.shots.size(); ++k) {
    keys[k] = looked.first[k].key;
    keyed[k] = looked.first[k].keyed;
  }
  const std::vector<bool> same = same_files(list.shots, keys, keyed);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < list.shots.size(); ++k) {
    if (same[k]) {
      ++list.same_file;
      continue;
    }
    // Closes the gaps in place and in order: of A, A again and B, B moves from 2 to 1 and both
    // vectors are cut to 2. The test keeps an element from being moved onto itself.
    if (kept != k) {
      list.shots[kept] = std::move(list.shots[k]);
      looked.first[kept] = std::move(looked.first[k]);
    }
    ++kept;
  }
  list.shots.resize(kept);
  looked.first.resize(kept);
  const std::vector<std::string>& shots = list.shots;
  looked.opened.resize(shots.size());
  for (std::size_t k = 0; k < shots.size() && !stop_requested(); ++k) {
    if (!looked.first[k].maybe_video) continue;
    OpenedVideo& opened = looked.opened[k];
    std::string reason;
    opened.handle = open_video(shots[k], reason);
    // Only a name with a video extension earns a refusal. Any other file that does not open keeps
    // an empty reason and does not set |videos|.
    if (!opened.handle && has_video_extension(shots[k]))
      opened.reason = reason.empty() ? "cannot be read" : reason;
    if (opened.handle || !opened.reason.empty()) looked.videos = true;
  }
  return looked;
}

JudgedShots judge_shots(const std::vector<std::string>& shots,
                        LookedShots& looked, unsigned jobs,
                        const PileGrid& grid, ProgressLine* line,
                        PileJudgement& pile, KeptCaptures& kept) {
  JudgedShots judged;
  JudgingProgress progress;
  if (line != nullptr)
    progress = [line](std::uint32_t done, std::uint32_t total,
                      std::uint8_t found) {
      line->draw(progress_line(done, total, found));
    };
  // Without recordings every shot is a picture, so the names pass through unchanged and |runs|
  // stays empty.
  if (!looked.videos) {
    judge_pile(shots, jobs, pile, progress, grid, {}, looked.first);
    judged.pictures = shots;
  } else {
    VideoProgress video_progress;
    if (line != nullptr)
      video_progress = [line](const std::string& position, std::uint8_t found) {
        line->draw(video_progress_line(shown_path(position), found));
      };
    judge_with_videos(shots, looked.opened, jobs, pile, judged.pictures, kept,
                      judged.runs, progress, video_progress, grid);
  }
  if (line != nullptr) line->clear();
  return judged;
}
