#ifndef SCANTAPE_PICK_VIDEO_PILE_H_
#define SCANTAPE_PICK_VIDEO_PILE_H_

// Judging a pile of shots among which are recordings: each run of pictures
// as a picture pile, each recording as it streams, in the order given.

#include <string>
#include <vector>

#include "media/video_file.h"
#include "pick/picture_pile.h"
#include "pick/pile.h"
#include "pick/video_shots.h"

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
                       const PileGrid& grid);

#endif  // SCANTAPE_PICK_VIDEO_PILE_H_
