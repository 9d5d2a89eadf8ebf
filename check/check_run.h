#ifndef SCANTAPE_CHECK_CHECK_RUN_H_
#define SCANTAPE_CHECK_CHECK_RUN_H_

// One run of scantape-check over a command line already read: checks the
// captures on up to kMaxWorkers threads, printing their reports in order,
// then the recordings, writing the overlays and rectified captures asked
// for.

#include <cstdio>

#include "check/check_options.h"

// Runs |command| (of kind kCheck), printing the reports and summaries on
// |out| and what could not be done on |err|. The exit status: 0 when every
// capture and recording decodes and every file asked for is written, 1
// otherwise, 2 when two recordings would give their pictures one name.
int run_check(CheckCommand command, std::FILE* out, std::FILE* err);

#endif  // SCANTAPE_CHECK_CHECK_RUN_H_
