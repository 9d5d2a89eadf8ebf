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
// runs; then, when strace is installed, the system calls a shot costs each
// of them (one run of each under strace -c -f, counted whole, start-up
// included, and divided by the shots).
//
//   scantape_pick_bench SCANTAPE-PICK [RUNS [PILE...]]
//
// PILE names the piles to paint and time (small, large, pal, uhd, uhdbmp);
// all of them when none is named. With SCANTAPE_BENCH_DIR set, the piles
// are painted there and kept, for looking at a run more closely.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

namespace {

// The system calls of one run, by name, as strace -c -f counts them.
using CallCounts = std::map<std::string, double>;

// The calls counted in strace's summary |path|: the "calls" column of each
// line, by the name in its last column. Empty when it cannot be read.
CallCounts read_strace_summary(const std::string& path) {
  CallCounts counts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    // % time, seconds, usecs/call, calls, [errors,] syscall.
    if (fields.size() < 5 || fields.size() > 6) continue;
    char* end = nullptr;
    const double calls = std::strtod(fields[3].c_str(), &end);
    if (end == fields[3].c_str() || *end != '\0') continue;
    counts[fields.back()] = calls;
  }
  return counts;
}

// True when strace can be run from PATH.
bool strace_installed() {
  return run_process({"strace", "-V"}, "", ".").status == 0;
}

// Counts the system calls of |argv| run in |dir|, under strace -c -f.
CallCounts count_calls(const std::vector<std::string>& argv,
                       const std::string& dir, const std::string& summary) {
  std::vector<std::string> traced = {"strace", "-c", "-f", "-o", summary};
  traced.insert(traced.end(), argv.begin(), argv.end());
  if (run_process(traced, "", dir).status != 0) return {};
  return read_strace_summary(summary);
}

}  // namespace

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
  ScratchDir scratch;
  // Where the piles are painted: the scratch directory, or one to keep.
  struct PileDir {
    std::string path;
    std::string file(const std::string& name) const {
      return path + "/" + name;
    }
  } dir{scratch.path()};
  if (const char* kept = std::getenv("SCANTAPE_BENCH_DIR")) {
    dir.path = kept;
    fs::create_directories(dir.path);
  }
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
    CallCounts pick_calls = {}, cat_calls = {};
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
        std::fprintf(stderr, "cannot paint shots in %s\n", dir.path.c_str());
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
        std::fprintf(stderr, "cannot write shots in %s\n", dir.path.c_str());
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

  // One run of each under strace, untimed.
  const bool traced = strace_installed();
  if (traced) {
    for (Pile& pile : piles) {
      const std::string where = dir.file(pile.name);
      fs::remove_all(where + "/out");
      fs::create_directories(where + "/out");
      std::vector<std::string> cat = {"cat"};
      cat.insert(cat.end(), pile.shots.begin(), pile.shots.end());
      pile.pick_calls = count_calls({program, "-o", "out/cap", "shots"}, where,
                                    dir.file(pile.name + ".pick.strace"));
      pile.cat_calls =
          count_calls(cat, where, dir.file(pile.name + ".cat.strace"));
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
  if (!traced) {
    std::printf("strace is not installed: no system calls counted\n");
    return 0;
  }
  // The calls that reading shots makes, a shot's share of each.
  const std::vector<std::string> shown = {
      "total", "openat", "read",     "pread64", "lseek", "newfstatat",
      "fstat", "statx",  "readlink", "getcwd",  "mmap",  "munmap"};
  std::printf(
      "\nsystem calls per shot (strace -c -f, one run, start-up "
      "included)\n%6s %5s",
      "pile", "of");
  for (const std::string& name : shown) std::printf(" %10s", name.c_str());
  std::printf("\n");
  for (const Pile& pile : piles) {
    for (const auto& [who, calls] :
         {std::pair<const char*, const CallCounts*>{"pick", &pile.pick_calls},
          {"cat", &pile.cat_calls}}) {
      std::printf("%6s %5s", pile.name.c_str(), who);
      for (const std::string& name : shown) {
        const auto found = calls->find(name);
        const double n = found == calls->end() ? 0 : found->second;
        std::printf(" %10.2f", n / static_cast<double>(pile.shots.size()));
      }
      std::printf("\n");
    }
  }
  return 0;
}
