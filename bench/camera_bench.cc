// Times the camera search (screen, lattice, cells and room) on JPEG stills
// of the camera chains: 1920 x 1080 (and the 1280 x 720 webcam) and the
// 4032 x 3024 phone still, found on a reduced copy and read at full
// resolution, against the axis-aligned grid search on the same pictures,
// which every picture meets first and which finds nothing on them. Prints
// the medians. Usage: scantape_camera_bench [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "capture/camera_search.h"
#include "capture/grid_search.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
  if (runs < 1) {
    std::fprintf(stderr, "Usage: scantape_camera_bench [RUNS]\n");
    return 2;
  }
  const auto payload = random_payload(7);
  const Screen screen = frame_screen(payload.data(), 5);
  std::printf("%-18s %11s %8s %14s %14s\n", "chain", "picture", "rule",
              "camera (ms)", "axis grid (ms)");
  for (const CameraPreset& preset : camera_presets()) {
    SimulatedFrame f = camera_frame(screen, preset.scene, 3);
    if (!jpeg_round_trip(f, preset.jpeg_quality)) {
      std::fprintf(stderr, "cannot encode %s\n", preset.name.c_str());
      return 1;
    }
    CameraSearch search;
    search_camera(f.view(), 0, search);
    if (!search.found || search.frame != 5 ||
        !std::equal(payload.begin(), payload.end(),
                    search.cells.judgement.payload.begin())) {
      std::printf("%-18s %5d x %-4d not read\n", preset.name.c_str(), f.width,
                  f.height);
      continue;
    }
    const double camera = median_ms(runs, [&] {
      CameraSearch s;
      search_camera(f.view(), 0, s);
    });
    const double axis = median_ms(runs, [&] {
      const GridSearch s = search_grid(f.view(), GridSearchOptions{});
      (void)s;
    });
    std::printf("%-18s %5d x %-4d %8s %14.1f %14.1f\n", preset.name.c_str(),
                f.width, f.height,
                search.cells.rule == CellRule::kFixed ? "fixed" : "classes",
                camera, axis);
  }
  return 0;
}
