// Paints the frames of a payload file as numbered captures, the way the
// sender shows them on screen:  scantape_paint PAYLOAD PREFIX DIGITS

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scantape_paint PAYLOAD PREFIX DIGITS\n");
    return 2;
  }
  std::vector<std::uint8_t> data;
  if (!read_file(argv[1], data)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const auto digits = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  const int frames = paint_transfer(data, argv[2], digits);
  if (frames < 0 || frames > 255) {
    std::fprintf(stderr, "cannot paint %zu bytes as captures %s...\n",
                 data.size(), argv[2]);
    return 1;
  }
  if (frames == 0) {
    // An empty transfer needs no capture: scantape reads none for 0 frames.
    std::printf("Painted no captures: %s is empty\n", argv[1]);
    return 0;
  }
  std::printf(
      "Painted %d captures of %zu bytes, from %s to %s\n", frames, data.size(),
      numbered_name(argv[2], 1, digits).c_str(),
      numbered_name(argv[2], static_cast<unsigned>(frames), digits).c_str());
  return 0;
}
