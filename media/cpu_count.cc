#include "media/cpu_count.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>

#include <sched.h>
#endif

namespace {

unsigned machine_cpu_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

#ifndef _WIN32
// The mask sizes tried, in CPUs: the C library's own, then larger ones for
// machines with more CPUs than it has bits.
constexpr int kMostMaskCpus = 1 << 16;
#endif

}  // namespace

unsigned usable_cpu_count() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 ||
      process == 0)
    return machine_cpu_count();
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
#else
  for (int cpus = CPU_SETSIZE; cpus <= kMostMaskCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    CPU_ZERO_S(bytes, set);
    const bool read = sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<unsigned>(count) : 1;
    // EINVAL: the kernel's mask is larger than this one.
    if (errno != EINVAL) break;
  }
  return machine_cpu_count();
#endif
}
