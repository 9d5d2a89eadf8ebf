#include "companion/large_blocks.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/address_sanitizer.h"

namespace {

// The resident memory of this process in KiB, from /proc; -1 elsewhere.
long resident_kib() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  long pages = 0, resident = 0;
  const int got = std::fscanf(file, "%ld %ld", &pages, &resident);
  std::fclose(file);
  return got == 2 ? resident * 4 : -1;
}

// Pictures decoded and freed in turn on several threads, each of its own
// size as frames of different sizes are: once freed, none stays resident.
TEST(LargeBlocksTest, PicturesFreedOnManyThreadsAreGivenBack) {
  SKIP_UNDER_ADDRESS_SANITIZER(
      "whose allocator is not the one that gives memory back");
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc keeps freed large blocks";
#endif
  if (resident_kib() < 0) GTEST_SKIP() << "no /proc/self/statm";
  give_large_blocks_back();
  const long before = resident_kib();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int round = 0; round < 3; ++round) {
        // 24 MB and up: a 3840 x 2160 frame, touched as a decoder does.
        std::vector<unsigned char> picture(
            (std::size_t{24} << 20) + std::size_t(t + round) * 4096, 1);
        EXPECT_EQ(picture[picture.size() / 2], 1);
      }
    });
  for (std::thread& thread : threads) thread.join();
  // A few MiB of slack for the threads' stacks and arenas.
  EXPECT_LT(resident_kib() - before, 8 * 1024)
      << "before " << before << " KiB, after " << resident_kib() << " KiB";
}

}  // namespace
