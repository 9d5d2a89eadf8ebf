#include "media/cpu_count.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

// The count is the process's affinity mask, as nproc counts it, and
// follows it when the mask shrinks, as under taskset -c 0,1.
TEST(CpuCount, CountsTheCpusTheProcessMayRunOn) {
  const unsigned count = usable_cpu_count();
  EXPECT_GE(count, 1u);
  EXPECT_LE(count, std::max(1u, std::thread::hardware_concurrency()));
#ifdef _WIN32
  GTEST_SKIP() << "the affinity mask is narrowed on POSIX systems only";
#else
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(count, static_cast<unsigned>(CPU_COUNT(&mask)));
  // Narrowed to one CPU, then two where there are two, as taskset does.
  int first = -1;
  int second = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu)
    if (CPU_ISSET(cpu, &mask)) (first < 0 ? first : second) = cpu;
  ASSERT_GE(first, 0);
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  CPU_SET(first, &narrow);
  ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
  const unsigned one = usable_cpu_count();
  unsigned two = 2;
  if (second >= 0) {
    CPU_SET(second, &narrow);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    two = usable_cpu_count();
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(one, 1u);
  EXPECT_EQ(two, 2u);
#endif
}

}  // namespace
