// Makes the overlay picture of the README: paints one capture with a few
// damaged cells, runs the built scantape-check --overlay on it as a user
// would, and copies the picture it wrote.
//
//   scantape_overlay_example SCANTAPE_CHECK OUTPUT_PNG

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr char kName[] = "overlay-example";

// The damage shown: an invalid cell (red too high), a green cell whose
// green is only 12 levels above the threshold, and a black one whose blue
// is 8 below it: the last two still decode, but are fragile.
constexpr int kInvalidCell = 41;
constexpr Rgb kInvalidColour = {30, 200, 170};
constexpr int kFragileGreenCell = 87;
constexpr Rgb kFragileGreen = {20, 140, 25};
constexpr int kFragileBlackCell = 130;
constexpr Rgb kFragileBlack = {120, 10, 18};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: scantape_overlay_example SCANTAPE_CHECK OUTPUT_PNG\n");
    return 2;
  }
  std::uint8_t payload[kFramePayload] = {};
  const char text[] = "Scantape moves memory through screen captures. ";
  for (std::size_t i = 0; i < kFramePayload; ++i)
    payload[i] = static_cast<std::uint8_t>(text[i % (sizeof text - 1)]);
  Screen screen = frame_screen(payload, 1);
  screen.cells[kInvalidCell] = kInvalidColour;
  screen.cells[kFragileGreenCell] = kFragileGreen;
  screen.cells[kFragileBlackCell] = kFragileBlack;

  ScratchDir dir;
  const std::string capture = std::string(kName) + ".bmp";
  if (!write_file(dir.file(capture), capture_bytes(screen))) {
    std::fprintf(stderr, "cannot write %s\n", dir.file(capture).c_str());
    return 1;
  }
  ChildRun run;
  run.program = argv[1];
  run.arguments = {"--overlay", ".", capture};
  run.working_dir = dir.path();
  ChildResult result;
  // The invalid cell makes the capture fail: exit status 1.
  if (!run_child(run, result) || result.exit_status != 1) {
    std::fprintf(stderr, "%s did not run as expected (exit status %d):\n%s%s",
                 argv[1], result.exit_status, result.out.c_str(),
                 result.err.c_str());
    return 1;
  }
  std::printf("$ scantape-check --overlay . %s\n%s", capture.c_str(),
              result.out.c_str());
  std::vector<std::uint8_t> png;
  if (!read_file(dir.file(std::string(kName) + ".png"), png) ||
      !write_file(argv[2], png)) {
    std::fprintf(stderr, "cannot copy the overlay to %s\n", argv[2]);
    return 1;
  }
  std::printf("Wrote %s, %zu bytes\n", argv[2], png.size());
  return 0;
}
