#ifndef SCANTAPE_MEDIA_CPU_COUNT_H_
#define SCANTAPE_MEDIA_CPU_COUNT_H_

// The CPUs this process may run on, which set the companions' default
// number of threads and the decoder's: those of its affinity mask, as
// nproc counts them (sched_getaffinity; GetProcessAffinityMask on Windows),
// so that a run confined by taskset or a container's CPU set starts no
// more threads than it has CPUs. At least 1; the machine's count when the
// mask cannot be read.
unsigned usable_cpu_count();

#endif  // SCANTAPE_MEDIA_CPU_COUNT_H_
