#include "check/platform.h"

#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef __MINGW32__
// Asks the C runtime to expand wildcards in operands before main, as the
// shell does on POSIX systems and as Windows users expect of a command-line
// program: scantape-check shots\*.bmp. The runtime reads this one variable
// under this name.
extern "C" {
int _dowildcard = -1;
}
#endif

void return_large_buffers() {
#if defined(__GLIBC__)
  // A fixed threshold also stops the library from raising it each time a
  // large block is freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBufferBytes));
#endif
}

void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
