#ifndef SCANTAPE_TESTS_SUPPORT_GUARDED_HEAP_H_
#define SCANTAPE_TESTS_SUPPORT_GUARDED_HEAP_H_

// A heap that catches writes past the end of a block: linked into a test
// program, it replaces the global operator new and delete of the program
// and of every module it loads. Each block is followed by kGuardBytes of a
// known pattern, which is checked when the block is freed and on demand.
// The writes of code that no sanitizer instruments (FFmpeg's libraries)
// show this way.

#include <cstddef>
#include <cstdint>

// The guard bytes after every block.
constexpr std::size_t kGuardBytes = 256;

// True when the guard after the block |data| (given by operator new, or
// a std::vector's data() with its capacity from operator new) is whole.
bool guard_intact(const void* data);

// The blocks freed so far whose guard was written over.
std::int64_t guard_faults();

#endif  // SCANTAPE_TESTS_SUPPORT_GUARDED_HEAP_H_
