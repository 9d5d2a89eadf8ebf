// Benchmark of scantape-pick on a screen recording against the floor of
// reading the same files.
//
// Paints simulated recordings in a temporary directory: 150 and 1500
// captures (each frame held for 12 shots, 3 half-drawn shots between
// frames), the same 1500 shots as a PAL grabber's 720 x 576 BMPs, and 13
// shots of 3840 x 2160 for the memory they take, half BMP and half PNG and
// again all BMP (a PNG is decoded whole, a BMP read by rows); then
// runs the built scantape-pick as a whole process on each and `cat` on the
// same shots (output to /dev/null), alternating the two. Prints the median
// wall times, their ratio and the peak resident memory of the scantape-pick
// runs.
//
//   scantape_pick_bench SCANTAPE-PICK [RUNS [PILE...]]
//
// PILE names the piles to paint and time (small, large, pal, uhd, uhdbmp);
// all of them when none is named.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/bench_process.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: scantape_pick_bench SCANTAPE-PICK [RUNS [PILE...]]\n");
    return 2;
  }
  std::string program;
  if (!absolute_program(argv[1], program)) {
    std::fprintf(stderr, "no program %s\n", argv[1]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 11;

  namespace fs = std::filesystem;
  ScratchDir dir;
  RecordingPlan plan;
  plan.shots_per_frame = 12;
  plan.transition_rows = {6, 12, 18};
  // How a pile's shots are saved.
  enum class Chain { kCapture, kPal, kUhd, kUhdBmp };
  struct Pile {
    unsigned frames;
    std::string name;
    Chain chain;
    std::vector<std::string> shots;
    std::vector<double> pick, cat;
    long rss_min = 1L << 40, rss_max = 0;
  };
  // 10 and 100 frames: 150 and 1500 shots, less the 3 after the last frame.
  std::vector<Pile> piles = {{10, "small", Chain::kCapture, {}, {}, {}},
                             {100, "large", Chain::kCapture, {}, {}, {}},
                             {100, "pal", Chain::kPal, {}, {}, {}},
                             {2, "uhd", Chain::kUhd, {}, {}, {}},
                             {2, "uhdbmp", Chain::kUhdBmp, {}, {}, {}}};
  if (argc > 3) {
    const std::vector<std::string> named(argv + 3, argv + argc);
    std::erase_if(piles, [&](const Pile& pile) {
      return std::find(named.begin(), named.end(), pile.name) == named.end();
    });
  }
  std::uint32_t state = 12345;
  for (Pile& pile : piles) {
    std::vector<std::uint8_t> data(pile.frames * 120);
    for (std::uint8_t& b : data)
      b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >>
                                    24);
    fs::create_directories(dir.file(pile.name + "/shots"));
    fs::create_directories(dir.file(pile.name + "/out"));
    if (pile.chain == Chain::kCapture) {
      const int shots =
          paint_recording(data, dir.file(pile.name + "/shots/shot"), plan);
      if (shots <= 0) {
        std::fprintf(stderr, "cannot paint shots in %s\n", dir.path().c_str());
        return 1;
      }
      for (int i = 0; i < shots; ++i)
        pile.shots.push_back(
            numbered_name("shots/shot", static_cast<unsigned>(i + 1), 5));
      continue;
    }
    // The same screens, each rendered once through the chain and saved as
    // often as the recording holds it.
    const bool uhd = pile.chain == Chain::kUhd || pile.chain == Chain::kUhdBmp;
    const std::vector<Screen> screens = recording_screens(
        data, uhd ? RecordingPlan{6, {12}, 1, {}, 0, 1, 5, 1} : plan);
    const int width = uhd ? 3840 : 720, height = uhd ? 2160 : 576;
    const ScreenPlacement placement =
        uhd ? ScreenPlacement{480, 180, 2880, 1800}
            : ScreenPlacement{90, 88, 540, 400};
    for (std::size_t i = 0; i < screens.size(); ++i) {
      SimulatedFrame frame = render_screen(screens[i], width, height, placement,
                                           Resampling::kBilinear);
      const bool png = pile.chain == Chain::kUhd && i % 2 == 1;
      const std::string name =
          numbered_name("shots/shot", static_cast<unsigned>(i + 1), 5) +
          (png ? ".png" : "");
      if (!write_file(dir.file(pile.name + "/" + name),
                      png ? png_file(frame) : bmp_file(frame, BmpStyle{}))) {
        std::fprintf(stderr, "cannot write shots in %s\n", dir.path().c_str());
        return 1;
      }
      pile.shots.push_back(name);
    }
  }

#if defined(__GLIBC__)
  // A child's peak resident memory counts what this process held when it
  // forked: the memory the painting freed goes back to the system first.
  malloc_trim(0);
#endif
  for (int run = 0; run < runs; ++run) {
    for (Pile& pile : piles) {
      const std::string where = dir.file(pile.name);
      // Each run writes a new series: the last one's is removed untimed.
      fs::remove_all(where + "/out");
      fs::create_directories(where + "/out");
      const std::vector<std::string> pick = {program, "-o", "out/cap", "shots"};
      std::vector<std::string> cat = {"cat"};
      cat.insert(cat.end(), pile.shots.begin(), pile.shots.end());
      // Alternate which goes first, so neither always runs on a warmer cache.
      Sample p, c;
      if (run % 2 == 0) {
        p = run_process(pick, "", where);
        c = run_process(cat, "", where);
      } else {
        c = run_process(cat, "", where);
        p = run_process(pick, "", where);
      }
      if (p.status != 0 || c.status != 0) {
        std::fprintf(stderr, "a run failed: scantape-pick %d, cat %d\n",
                     p.status, c.status);
        return 1;
      }
      pile.pick.push_back(p.seconds);
      pile.cat.push_back(c.seconds);
      pile.rss_min = std::min(pile.rss_min, p.max_rss_kib);
      pile.rss_max = std::max(pile.rss_max, p.max_rss_kib);
    }
  }

  // The ratio moves with what else the machine runs: say how loaded it was.
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
  std::printf(
      "%d runs of each, alternating; wall-time medians; %u cores; load "
      "average %.2f %.2f %.2f at the end\n",
      runs, std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))),
      load[0], load[1], load[2]);
  std::printf("%6s %6s %9s %9s %9s %7s %12s %18s\n", "pile", "shots", "frames",
              "pick ms", "cat ms", "ratio", "cat MB", "pick peak RSS KiB");
  for (const Pile& pile : piles) {
    const double p = median(pile.pick);
    const double c = median(pile.cat);
    std::uintmax_t bytes = 0;
    for (const std::string& shot : pile.shots)
      bytes += fs::file_size(dir.file(pile.name + "/" + shot));
    std::printf("%6s %6zu %6u %9.2f %9.2f %7.3f %12.1f %11ld-%ld\n",
                pile.name.c_str(), pile.shots.size(), pile.frames, p * 1e3,
                c * 1e3, p / c, static_cast<double>(bytes) / 1e6, pile.rss_min,
                pile.rss_max);
  }
  return 0;
}
