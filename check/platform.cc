#include "check/platform.h"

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
