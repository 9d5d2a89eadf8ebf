// Benchmark of a whole --series check against the transfer of the same
// captures.
//
// Paints 255 captures in a temporary directory, then runs the built
// scantape (answers on standard input) and scantape-check --series on the
// same captures as whole processes, alternating which goes first. Prints
// the median wall times and their ratio.
//
//   scantape_check_bench SCANTAPE SCANTAPE_CHECK [RUNS]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr, "usage: scantape_check_bench SCANTAPE SCANTAPE_CHECK [RUNS]\n");
    return 2;
  }
  std::string scantape, checker;
  if (!absolute_program(argv[1], scantape) ||
      !absolute_program(argv[2], checker)) {
    std::fprintf(stderr, "no program %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 11;

  ScratchDir dir;
  if (!paint_largest_transfer(dir.file("cap"))) {
    std::fprintf(stderr, "cannot paint captures in %s\n", dir.path().c_str());
    return 1;
  }

  std::vector<double> transfer, checking;
  for (int run = 0; run < runs; ++run) {
    Sample t, c;
    const auto time_transfer = [&] {
      t = run_process({scantape}, "cap 3 255 out 8192 8192\n", dir.path());
    };
    const auto time_check = [&] {
      c = run_process({checker, "--series", "cap", "3", "255"}, "", dir.path());
    };
    if (run % 2 == 0) {
      time_transfer();
      time_check();
    } else {
      time_check();
      time_transfer();
    }
    if (t.status != 0 || c.status != 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    transfer.push_back(t.seconds);
    checking.push_back(c.seconds);
  }
  const double t = median(transfer), c = median(checking);
  std::printf(
      "%d runs of each, alternating; wall-time medians for 255 captures\n",
      runs);
  std::printf("scantape transfer          %8.2f ms\n", t * 1e3);
  std::printf("scantape-check --series    %8.2f ms\n", c * 1e3);
  std::printf("ratio check / transfer     %8.3f (goal: at most 2)\n", c / t);
  return 0;
}
