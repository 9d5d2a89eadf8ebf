#ifndef SCANTAPE_COMPANION_LARGE_BLOCKS_H_
#define SCANTAPE_COMPANION_LARGE_BLOCKS_H_

// Whole pictures are large and short-lived: a 3840 x 2160 frame is about
// 25 MB, and the image reader holds about twice that while it decodes one.
// The C library's allocator would keep such blocks once freed (glibc raises
// its threshold for mapping blocks of their own to the largest block freed,
// and each thread has its own arena), so that the memory a run holds would
// grow with the number of threads. Blocks of at least kLargeBlockBytes are
// given back to the system as soon as they are freed instead.

#include <cstddef>

// Blocks this large or larger are mapped on their own.
constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 20;

// Makes the allocator map every block of kLargeBlockBytes or more on its
// own and unmap it when it is freed. Where the C library has no such
// setting (Windows, whose heap gives large blocks back by itself), does
// nothing. Call once, before any thread is started.
void give_large_blocks_back();

#endif  // SCANTAPE_COMPANION_LARGE_BLOCKS_H_
