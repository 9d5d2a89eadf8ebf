#ifndef SCANTAPE_PICK_PICK_RUN_H_
#define SCANTAPE_PICK_PICK_RUN_H_

// One run of scantape-pick: lists and checks, judges every shot in
// parallel, tallies, and writes the series or says why not.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/grid_geometry.h"
#include "capture/grid_search.h"
#include "pick/pick_options.h"
#include "pick/pile.h"
#include "pick/shot_source.h"

// Told now and then how far judging has come: the shots judged so far, of
// how many, and the frames found from 1 on without a gap.
using JudgingProgress = std::function<void(
    std::uint32_t judged, std::uint32_t total, std::uint8_t frames_in_a_row)>;

// Judges every shot of |shots| on |jobs| threads (at least one), each with
// its own fixed buffers; |progress|, when set, is called from this thread
// at the start, about ten times a second, and at the end.
// Captures that scantape reads as they are are judged as it judges them;
// the shots of each other size at their size's geometry (|grid|). A size
// among |known|'s pictures, settled from earlier shots of the same pile,
// keeps its geometry: these shots are split from those when they settle on
// a grid a whole cell or more away. |first|, when not empty, holds the
// first look at every shot: a capture judged there is not read again.
void judge_pile(const std::vector<std::string>& shots, unsigned jobs,
                PileJudgement& pile, const JudgingProgress& progress,
                const PileGrid& grid = {},
                const std::vector<SizeGeometry>& known = {},
                const std::vector<FirstLook>& first = {});

// Exit status of a run.
constexpr int kPickDone = 0;
constexpr int kPickFailed = 1;

// Runs the whole command: the report and the answers for scantape on
// |out|, errors and, when |terminal| is set, a progress line redrawn in
// place on |err|. Returns the exit status.
int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err);

#endif  // SCANTAPE_PICK_PICK_RUN_H_
