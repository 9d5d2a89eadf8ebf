#include "capture/frame_decoder.h"

#include <iostream>
#include <memory>
#include <new>

#include "capture/bmp_reader.h"
#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

namespace {

// The first cell of a byte carries its most significant bit.
constexpr std::uint8_t kBitWeights[8] = {0x80, 0x40, 0x20, 0x10,
                                         0x08, 0x04, 0x02, 0x01};

// Decodes the next 8 cells into |byte|, which must start at 0. False at the
// first cell that is neither green nor black; |byte| then holds the bits
// decoded so far.
bool decode_byte(const std::uint8_t* pixels, const SamplingGrid& grid,
                 std::size_t& cell, std::uint8_t& byte) {
  for (std::uint8_t weight : kBitWeights) {
    const std::uint8_t* pixel = pixels + pixel_offset(grid[cell++]);
    if (is_green(pixel))
      byte = static_cast<std::uint8_t>(byte + weight);
    else if (!is_black(pixel))
      return false;
  }
  return true;
}

void report(const std::string& line) {
  // std::cerr is unbuffered and flushes standard output first.
  std::cerr << (line + '\n');
}

}  // namespace

std::string capture_file_name(const std::string& prefix,
                              std::uint8_t digit_count,
                              std::uint8_t frame_number) {
  std::string number;
  for (unsigned n = frame_number; n != 0; n /= 10)
    number.insert(number.begin(), static_cast<char>('0' + n % 10));
  if (number.size() < digit_count)
    number.insert(0, digit_count - number.size(), '0');
  return prefix + number + ".bmp";
}

bool decode_frame(const std::string& prefix, std::uint8_t digit_count,
                  std::uint8_t frame_number,
                  std::span<std::uint8_t, kPayloadBytes> slot) {
  const std::string name = capture_file_name(prefix, digit_count, frame_number);

  // On the heap, as 921600 bytes would overflow small stacks; not cleared,
  // since the read overwrites every byte that is used.
  std::unique_ptr<std::uint8_t[]> pixels(
      new (std::nothrow) std::uint8_t[kCapturePixelDataBytes]);
  if (!pixels) {
    report("Not enough memory to read file " + name);
    return false;
  }
  std::uint32_t size = 0;
  if (!read_bmp(name, kCaptureWidth, kCaptureHeight, kCaptureBitCount,
                pixels.get(), kCapturePixelDataBytes, size) ||
      size != kCapturePixelDataBytes) {
    report("Error reading file " + name);
    return false;
  }

  const SamplingGrid grid = sampling_grid();
  std::size_t cell = 0;
  for (std::uint8_t& byte : slot) byte = 0;
  std::uint8_t control[kControlBytes] = {0, 0, 0, 0};
  for (std::uint8_t& byte : slot) {
    if (!decode_byte(pixels.get(), grid, cell, byte)) {
      report("Invalid color in pattern in file " + name);
      return false;
    }
  }
  for (std::uint8_t& byte : control) {
    if (!decode_byte(pixels.get(), grid, cell, byte)) {
      report("Invalid color in pattern in file " + name);
      return false;
    }
  }

  unsigned sum = 0;
  for (std::uint8_t byte : slot) sum += byte;
  const unsigned control_sum = control[0] * 256u + control[1];
  if (control_sum != sum || control[2] != frame_number) {
    report("Control sequence error in file " + name + " " +
           std::to_string(sum) + " " + std::to_string(control[0]) + " " +
           std::to_string(control[1]) + " " + std::to_string(control[2]));
    return false;
  }
  return true;
}
