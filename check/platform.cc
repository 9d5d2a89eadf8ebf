#include "check/platform.h"

#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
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
