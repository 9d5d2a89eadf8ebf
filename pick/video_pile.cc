/*
 * Walks the shots in order, gathering consecutive pictures into a batch that is judged together.
 * The batch is flushed before a recording, readable or refused, is counted, which keeps shot
 * indices in the order given. The opened vector runs parallel to shots, one entry each.
 */
#include "pick/video_pile.h"

#include <memory>
#include <utility>

#include "pick/platform.h"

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
    // Neither a handle nor a reason means a picture; a reason without a handle means a refused
    // recording.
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
      ShotVerdict refused;
      refused.kind = ShotKind::kNotCapture;
      count_shot(pile, refused, {}, shot_count(pile));
      pile.looks.push_back(std::move(look));
      names.push_back(shots[k]);
      continue;
    }
    VideoRun run;
    const std::size_t sizes_before = pile.sizes.size();
    judge_video(shots[k], video.handle, jobs, grid, pile, kept, run,
                video_progress);
    // Tags the sizes judge_video() appended with the recording it pushed last: going from 2 sizes
    // to 3, entry 2 is tagged, with video 0 if it is the first.
    for (std::size_t s = sizes_before;
         s < pile.sizes.size() && !pile.videos.empty(); ++s) {
      pile.sizes[s].of_video = true;
      pile.sizes[s].video = static_cast<std::uint32_t>(pile.videos.size()) - 1;
    }
    video.handle.reset();
    runs.push_back(std::move(run));
  }
  // Pictures after the last recording, or gathered before a stop, are still waiting here.
  judge_pictures();
}
