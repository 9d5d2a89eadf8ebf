// Makes the overlay pictures of the README: paints one capture with a few
// damaged cells (or, with --pal, the undamaged screen as a 720 x 576 PAL
// grabber records it), runs the built scantape-check --overlay on it as a user
// would, and copies the picture it wrote.
//
//   scantape_overlay_example SCANTAPE_CHECK OUTPUT_PNG [--pal]

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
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

// Where a PAL grabber puts the sender's screen in its 720 x 576 frame.
constexpr ScreenPlacement kPalPlacement = {92, 84, 566, 400};

// A 720 x 576 PAL frame of |screen| as a plain 24-bit bottom-up BMP.
std::vector<std::uint8_t> pal_frame_bytes(const Screen& screen) {
  const SimulatedFrame f =
      render_screen(screen, 720, 576, kPalPlacement, Resampling::kBilinear);
  return bmp_file(f, BmpStyle{});
}

}  // namespace

int main(int argc, char** argv) {
  const bool pal = argc == 4 && std::strcmp(argv[3], "--pal") == 0;
  if (argc != 3 && !pal) {
    std::fprintf(stderr,
                 "usage: scantape_overlay_example SCANTAPE_CHECK OUTPUT_PNG "
                 "[--pal]\n");
    return 2;
  }
  std::uint8_t payload[kFramePayload] = {};
  const char text[] = "Scantape moves memory through screen captures. ";
  for (std::size_t i = 0; i < kFramePayload; ++i)
    payload[i] = static_cast<std::uint8_t>(text[i % (sizeof text - 1)]);
  Screen screen = frame_screen(payload, 1);
  // The PAL frame is undamaged: its grid is found and decodes.
  if (!pal) {
    screen.cells[kInvalidCell] = kInvalidColour;
    screen.cells[kFragileGreenCell] = kFragileGreen;
    screen.cells[kFragileBlackCell] = kFragileBlack;
  }

  ScratchDir dir;
  const std::string stem = pal ? "pal" : kName;
  const std::string capture = stem + ".bmp";
  if (!write_file(dir.file(capture),
                  pal ? pal_frame_bytes(screen) : capture_bytes(screen))) {
    std::fprintf(stderr, "cannot write %s\n", dir.file(capture).c_str());
    return 1;
  }
  ChildRun run;
  run.program = argv[1];
  run.arguments = {"--overlay", ".", capture};
  run.working_dir = dir.path();
  ChildResult result;
  // The invalid cell makes the capture fail, and scantape reads no PAL
  // frame: exit status 1.
  if (!run_child(run, result) || result.exit_status != 1) {
    std::fprintf(stderr, "%s did not run as expected (exit status %d):\n%s%s",
                 argv[1], result.exit_status, result.out.c_str(),
                 result.err.c_str());
    return 1;
  }
  std::printf("$ scantape-check --overlay . %s\n%s", capture.c_str(),
              result.out.c_str());
  std::vector<std::uint8_t> png;
  if (!read_file(dir.file(stem + ".png"), png) || !write_file(argv[2], png)) {
    std::fprintf(stderr, "cannot copy the overlay to %s\n", argv[2]);
    return 1;
  }
  std::printf("Wrote %s, %zu bytes\n", argv[2], png.size());
  return 0;
}
