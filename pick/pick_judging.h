#ifndef SCANTAPE_PICK_PICK_JUDGING_H_
#define SCANTAPE_PICK_PICK_JUDGING_H_

// A run's judging: every shot looked at once on the judging threads and the
// recordings among them opened, then the pile judged, pictures alone or
// with recordings, its progress drawn on a terminal.

#include <string>
#include <vector>

#include "companion/shot_list.h"
#include "pick/kept_captures.h"
#include "pick/pick_options.h"
#include "pick/pick_report.h"
#include "pick/pile.h"
#include "pick/shot_judge.h"
#include "pick/video_pile.h"
#include "pick/video_shots.h"

// The threads that judge: as many as the options say, or one for each CPU
// the process may run on.
unsigned judging_threads(const PickOptions& options);

// The grid the options give for shots of every size, if any.
PileGrid pile_grid(const PickOptions& options);

// The first look at every shot of a run.
struct LookedShots {
  std::vector<FirstLook> first;
  std::vector<OpenedVideo> opened;
  // Some shot is a recording, open or refused with its reason.
  bool videos = false;
};

// Looks at every shot of |list| (list_shot_paths()) once, on |jobs|
// threads: captures are judged there, and those that may be recordings
// told and opened; a file named as a recording that no library reads is
// refused with the video reader's reason. A name of a file an earlier shot
// already is goes from |list| with its look, counted in same_file, as
// list_shots() would have left it out. A stop signal ends it early.
LookedShots look_at_shots(ShotList& list, unsigned jobs);

// What judging found beyond the pile's counts.
struct JudgedShots {
  // The names of the shots that are no recording's frames, as the pile
  // indexes them.
  std::vector<std::string> pictures;
  // One a recording, in the order given.
  std::vector<VideoRun> runs;
};

// Judges the pile of |shots|, which |looked| saw first, on |jobs| threads
// into |pile| at |grid|: pictures alone as judge_pile() does, or with the
// recordings among them as they stream, their captures kept in |kept|.
// |line|, when set, shows the progress and is cleared at the end.
JudgedShots judge_shots(const std::vector<std::string>& shots,
                        LookedShots& looked, unsigned jobs,
                        const PileGrid& grid, ProgressLine* line,
                        PileJudgement& pile, KeptCaptures& kept);

#endif  // SCANTAPE_PICK_PICK_JUDGING_H_
