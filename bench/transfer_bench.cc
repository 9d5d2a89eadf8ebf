// Benchmark of whole transfers against the floor of reading the same files.
//
// Paints 255 captures in a temporary directory, then, for 1, 16, 64 and 255
// frames, runs the built scantape as a whole process (answers on standard
// input) and `cat` on the same captures (output to /dev/null), alternating
// the two. Prints the median wall times, their ratio, the cost per frame and
// the peak resident memory of the scantape runs.
//
//   scantape_bench SCANTAPE [RUNS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scantape_bench SCANTAPE [RUNS]\n");
    return 2;
  }
  std::string program;
  if (!absolute_program(argv[1], program)) {
    std::fprintf(stderr, "no program %s\n", argv[1]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
  const int sizes[] = {1, 16, 64, 255};

  ScratchDir dir;
  if (!paint_largest_transfer(dir.file("cap"))) {
    std::fprintf(stderr, "cannot paint captures in %s\n", dir.path().c_str());
    return 1;
  }

  struct Series {
    std::vector<double> scantape, cat;
    long rss_min = 1L << 40, rss_max = 0;
  };
  std::vector<Series> series(std::size(sizes));
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const int n = sizes[i];
      const std::string answers =
          "cap 3 " + std::to_string(n) + " out 8192 8192\n";
      std::vector<std::string> cat = {"cat"};
      for (int f = 1; f <= n; ++f)
        cat.push_back(numbered_name("cap", static_cast<unsigned>(f), 3));
      // Alternate which goes first, so neither always runs on a warmer cache.
      Sample s, c;
      if (run % 2 == 0) {
        s = run_process({program}, answers, dir.path());
        c = run_process(cat, "", dir.path());
      } else {
        c = run_process(cat, "", dir.path());
        s = run_process({program}, answers, dir.path());
      }
      if (s.status != 0 || c.status != 0) {
        std::fprintf(stderr, "a run failed: scantape %d, cat %d\n", s.status,
                     c.status);
        return 1;
      }
      series[i].scantape.push_back(s.seconds);
      series[i].cat.push_back(c.seconds);
      series[i].rss_min = std::min(series[i].rss_min, s.max_rss_kib);
      series[i].rss_max = std::max(series[i].rss_max, s.max_rss_kib);
    }
  }

  std::printf("%d runs of each, alternating; wall-time medians\n", runs);
  std::printf("%6s %12s %9s %7s %10s %14s %18s\n", "frames", "scantape ms",
              "cat ms", "ratio", "ms/frame", "ms/extra frame", "peak RSS KiB");
  const double first = median(series[0].scantape);
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const double s = median(series[i].scantape);
    const double c = median(series[i].cat);
    char extra[32] = "-";
    if (sizes[i] > 1)
      std::snprintf(extra, sizeof extra, "%.4f",
                    (s - first) / (sizes[i] - 1) * 1e3);
    std::printf("%6d %12.2f %9.2f %7.3f %10.4f %14s %9ld-%ld\n", sizes[i],
                s * 1e3, c * 1e3, s / c, s / sizes[i] * 1e3, extra,
                series[i].rss_min, series[i].rss_max);
  }
  std::printf(
      "ms/extra frame: (time for n frames - time for 1 frame) / (n - 1)\n");
  return 0;
}
