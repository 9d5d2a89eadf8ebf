// The chance sweep at full size: torn, damaged, noise and flat frames over
// every chain, each held for several shots, through the grid search,
// scantape-check's grid and fix line, and a grid settled on the shots.
// Prints the counts, the wrong payloads among them (there must be none)
// and the time taken, on 6 threads. Usage: scantape_chance_sweep_bench
// [FRAMES [START_VALUE [THREADS]]]

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/chance_sweep.h"
#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 5100;
  const unsigned start =
      argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1000;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 6;
  if (frames < 1 || threads < 1) {
    std::fprintf(stderr,
                 "Usage: scantape_chance_sweep_bench [FRAMES [START_VALUE "
                 "[THREADS]]]\n");
    return 2;
  }
  const ScratchDir scratch;
  const auto begin = std::chrono::steady_clock::now();
  const SweepCounts counts = run_chance_sweep(start, frames, scratch.path(),
                                              static_cast<unsigned>(threads));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin)
          .count();
  std::printf("%s\n", sweep_line(counts).c_str());
  std::printf("wrong payloads in all: %d; %.1f s\n", counts.wrong(), seconds);
  return counts.wrong() == 0 && counts.whole_read == counts.whole ? 0 : 1;
}
