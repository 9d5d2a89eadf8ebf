#ifndef SCANTAPE_PICK_PICK_RUN_H_
#define SCANTAPE_PICK_PICK_RUN_H_

// One run of scantape-pick: lists and checks, judges every shot in
// parallel, tallies, and writes the series or says why not.

#include <ostream>

#include "pick/pick_options.h"

// Exit status of a run.
constexpr int kPickDone = 0;
constexpr int kPickFailed = 1;

// Runs the whole command: the report and the answers for scantape on
// |out|, errors and, when |terminal| is set, a progress line redrawn in
// place on |err|. Returns the exit status.
int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err);

#endif  // SCANTAPE_PICK_PICK_RUN_H_
