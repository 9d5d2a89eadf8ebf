#ifndef SCANTAPE_TESTS_SUPPORT_PICTURE_FILES_H_
#define SCANTAPE_TESTS_SUPPORT_PICTURE_FILES_H_

// Picture files of simulated frames, as capture chains save them: BMPs of
// 24 or 32 bits stored bottom-up or top-down, PNGs and JPEGs.

#include <cstdint>
#include <vector>

#include "tests/support/grabber_simulator.h"

// How a BMP stores its pixels.
struct BmpStyle {
  int bits = 24;
  bool top_down = false;
  // 32 bits with blue, green, red masks in a 124-byte header.
  bool masks = false;
};

// The bytes of a BMP file of |frame| in |style|.
std::vector<std::uint8_t> bmp_file(const SimulatedFrame& frame,
                                   const BmpStyle& style);

// The bytes of a PNG file of |frame|; empty when the writer fails.
std::vector<std::uint8_t> png_file(const SimulatedFrame& frame);

// The bytes of a JPEG file of |frame| at |quality| (1-100); empty when the
// writer fails.
std::vector<std::uint8_t> jpeg_file(const SimulatedFrame& frame, int quality);

#endif  // SCANTAPE_TESTS_SUPPORT_PICTURE_FILES_H_
