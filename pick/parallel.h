#ifndef SCANTAPE_PICK_PARALLEL_H_
#define SCANTAPE_PICK_PARALLEL_H_

// The threads that judge a pile's shots side by side, each with its own
// fixed buffers.

#include <cstdint>
#include <functional>

#include "pick/shot_source.h"

// Runs |work|(index, buffers) for every index below |count| on |jobs|
// threads, each with its own buffers, taking indices in turn; |tick| is
// called from this thread about ten times a second while they run. A stop
// signal ends the work at the next index.
void run_parallel(
    std::uint32_t count, unsigned jobs,
    const std::function<void(std::uint32_t, SourceBuffers&)>& work,
    const std::function<void()>& tick);

#endif  // SCANTAPE_PICK_PARALLEL_H_
