#include "companion/large_blocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void give_large_blocks_back() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
#endif
}
