// Benchmark of a whole --series check against the transfer of the same
// captures.
//
// Paints 255 captures in a temporary directory, then runs the built
// scantape (answers on standard input) and scantape-check --series on the
// same captures as whole processes, alternating which goes first. Prints
// the median wall times and their ratio. Then times scantape-check on one
// 1920 x 1080 frame of an HDMI upscaler (its grid searched for) against
// scantape-check on one canonical capture, beside scantape-check --version
// (the program starting), and measures the peak resident set size of
// scantape-check on eight 3840 x 2160 frames with overlays and that of
// --version.
//
//   scantape_check_bench SCANTAPE SCANTAPE_CHECK [RUNS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// One frame of |width| x |height| with the screen pillarboxed at
// |placement|, as a plain BMP.
bool paint_frame(const std::string& name, int width, int height,
                 const ScreenPlacement& placement) {
  std::uint8_t payload[120];
  for (std::size_t i = 0; i < sizeof payload; ++i)
    payload[i] = static_cast<std::uint8_t>(i * 29 + 3);
  const SimulatedFrame f =
      render_screen(frame_screen(payload, 1), width, height, placement,
                    Resampling::kBilinear);
  return write_file(name, bmp_file(f, BmpStyle{}));
}

}  // namespace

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

  // One frame of any size, its grid searched, against one capture.
  if (!paint_frame(dir.file("hdmi.bmp"), 1920, 1080,
                   {440.7, 150, 1133.1, 761.9})) {
    std::fprintf(stderr, "cannot paint a frame in %s\n", dir.path().c_str());
    return 1;
  }
  // The program starting and stopping alone, its libraries loaded: what
  // both runs cost before any picture is read.
  std::vector<double> canonical, upscaled, starting;
  for (int run = 0; run < runs; ++run) {
    const Sample a = run_process({checker, "cap001.bmp"}, "", dir.path());
    // The frame is not a capture scantape reads: check exits 1 for it.
    const Sample b = run_process({checker, "hdmi.bmp"}, "", dir.path());
    const Sample v = run_process({checker, "--version"}, "", dir.path());
    if (a.status != 0 || b.status != 1 || v.status != 0) {
      std::fprintf(stderr, "a run of one frame failed\n");
      return 1;
    }
    canonical.push_back(a.seconds);
    upscaled.push_back(b.seconds);
    starting.push_back(v.seconds);
  }
  const double a = median(canonical), b = median(upscaled),
               v = median(starting);
  std::printf("%d runs of each; wall-time medians for one frame\n", runs);
  std::printf("check, canonical capture   %8.2f ms\n", a * 1e3);
  std::printf("check, 1920 x 1080 frame   %8.2f ms\n", b * 1e3);
  std::printf("ratio 1080p / canonical    %8.3f (goal: at most 5)\n", b / a);
  std::printf("check --version (starting) %8.2f ms\n", v * 1e3);
  std::printf("above starting, canonical  %8.2f ms\n", (a - v) * 1e3);
  std::printf("above starting, 1080p      %8.2f ms\n", (b - v) * 1e3);

  // Memory: eight 3840 x 2160 frames, as many as there are workers, with
  // their overlays.
  if (!paint_frame(dir.file("uhd1.bmp"), 3840, 2160,
                   {881.4, 300, 2266.2, 1523.8})) {
    std::fprintf(stderr, "cannot paint a frame in %s\n", dir.path().c_str());
    return 1;
  }
  std::vector<std::string> uhd = {checker, "--overlay", "overlays", "uhd1.bmp"};
  for (int i = 2; i <= 8; ++i) {
    const std::string name = "uhd" + std::to_string(i) + ".bmp";
    std::error_code error;
    std::filesystem::create_hard_link(dir.file("uhd1.bmp"), dir.file(name),
                                      error);
    if (error) {
      std::fprintf(stderr, "cannot link %s\n", name.c_str());
      return 1;
    }
    uhd.push_back(name);
  }
  const Sample m = run_process(uhd, "", dir.path());
  if (m.status != 1) {
    std::fprintf(stderr, "the run on 3840 x 2160 frames failed\n");
    return 1;
  }
  std::printf(
      "check, 8 frames 3840 x 2160 with overlays: peak RSS %.1f MiB "
      "(goal: at most 64), %.0f ms\n",
      static_cast<double>(m.max_rss_kib) / 1024, m.seconds * 1e3);
  const Sample started = run_process({checker, "--version"}, "", dir.path());
  std::printf("check --version: peak RSS %.1f MiB\n",
              static_cast<double>(started.max_rss_kib) / 1024);
  return 0;
}
