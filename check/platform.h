#ifndef SCANTAPE_CHECK_PLATFORM_H_
#define SCANTAPE_CHECK_PLATFORM_H_

// What scantape-check asks of the system beyond the standard library.

#include <cstddef>

// Pictures of kLargeBufferBytes or more are each given back to the system
// when freed. Without it the GNU C library keeps a freed 25 MB frame in the
// arena of the thread that used it, after the first, and eight workers
// would each keep one. Does nothing where the allocator gives them back
// already.
constexpr std::size_t kLargeBufferBytes = std::size_t{1} << 20;
void return_large_buffers();

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a
// full disk fails, and is reported as a file not written, instead of the
// signal SIGXFSZ ending the check with its report cut short and the
// temporary file left behind. Nothing where the signal does not exist.
void ignore_file_size_signal();

#endif  // SCANTAPE_CHECK_PLATFORM_H_
