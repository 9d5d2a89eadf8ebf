#ifndef SCANTAPE_PICK_PICK_RUN_H_
#define SCANTAPE_PICK_PICK_RUN_H_

// One run of scantape-pick: lists and checks, judges every shot in
// parallel, tallies, and writes the series or says why not.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pick/pick_options.h"
#include "pick/tally.h"

// Shots of one kind that do not count: how many, and the first few.
struct ShotFaults {
  FirstShots shots;
};

// What judging a pile of shots found.
struct PileJudgement {
  Tally tally;
  std::uint32_t counted = 0;
  std::uint32_t not_decoding = 0;
  ShotFaults not_captures;
  ShotFaults unreadable;
};

// Told now and then how far judging has come: the shots judged so far, of
// how many, and the frames found from 1 on without a gap.
using JudgingProgress = std::function<void(
    std::uint32_t judged, std::uint32_t total, std::uint8_t frames_in_a_row)>;

// Judges every shot of |shots| on |jobs| threads (at least one), each with
// its own fixed buffers; |progress|, when set, is called from this thread
// at the start, about ten times a second, and at the end.
void judge_pile(const std::vector<std::string>& shots, unsigned jobs,
                PileJudgement& pile, const JudgingProgress& progress);

// The progress line, such as "812/1500 shots, frames 1-27 found".
std::string progress_line(std::uint32_t judged, std::uint32_t total,
                          std::uint8_t frames_in_a_row);

// Exit status of a run.
constexpr int kPickDone = 0;
constexpr int kPickFailed = 1;

// Runs the whole command: the report and the answers for scantape on
// |out|, errors and, when |terminal| is set, a progress line redrawn in
// place on |err|. Returns the exit status.
int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err);

#endif  // SCANTAPE_PICK_PICK_RUN_H_
