#include "capture/frame_decoder.h"

#include <iostream>
#include <memory>
#include <new>

#include "capture/bmp_reader.h"
#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

namespace {

// Decodes the next 8 cells into |byte|, which must start at 0. False at the
// first cell that is neither green nor black; |byte| then holds the bits
// decoded so far.
bool decode_byte(const std::uint8_t* pixels, const SamplingGrid& grid,
                 std::size_t& cell, std::uint8_t& byte) {
  // Green adds the weight of its position and black adds nothing: green in the second and last
  // cells gives 0x40 + 0x01 = 0x41. The counter moves on even for a refused pixel.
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

unsigned payload_sum(std::span<const std::uint8_t, kPayloadBytes> payload) {
  unsigned sum = 0;
  for (std::uint8_t byte : payload) sum += byte;
  return sum;
}

unsigned stored_sum(const ControlBlock& control) {
  return control[0] * 256u + control[1];
}

bool control_block_matches(unsigned sum, const ControlBlock& control,
                           std::uint8_t frame_number) {
  return stored_sum(control) == sum && control[2] == frame_number;
}

bool control_holds_frame(const ControlBlock& control,
                         std::uint8_t frame_number) {
  return frame_number != 0 ? control[2] == frame_number : control[2] != 0;
}

bool control_decodes(const ControlBlock& control, unsigned sum,
                     std::uint8_t frame_number) {
  return control_holds_frame(control, frame_number) &&
         control_block_matches(sum, control, control[2]);
}

std::string read_error_line(const std::string& name) {
  return "Error reading file " + name;
}

std::string invalid_colour_line(const std::string& name) {
  return "Invalid color in pattern in file " + name;
}

std::string control_error_line(const std::string& name, unsigned sum,
                               const ControlBlock& control) {
  return "Control sequence error in file " + name + " " + std::to_string(sum) +
         " " + std::to_string(control[0]) + " " + std::to_string(control[1]) +
         " " + std::to_string(control[2]);
}

std::string capture_file_name(const std::string& prefix,
                              std::uint8_t digit_count,
                              std::uint8_t frame_number) {
  std::string number;
  // Digits come out lowest first and go in at the front: 123 grows as 3, 23, 123. Frame 0 would
  // yield no digits, leaving just the padding.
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
  // read_bmp() can succeed with nothing read when the header announces no pixel data; comparing
  // size keeps uninitialised pixels from being decoded.
  if (!read_bmp(name, kCaptureWidth, kCaptureHeight, kCaptureBitCount,
                pixels.get(), kCapturePixelDataBytes, size) ||
      size != kCapturePixelDataBytes) {
    report(read_error_line(name));
    return false;
  }

  const SamplingGrid grid = sampling_grid();
  std::size_t cell = 0;
  // Clearing waits until the read has succeeded, so an unreadable file leaves the slot as it was.
  // It must come before decoding, as decode_byte() adds to what is there.
  for (std::uint8_t& byte : slot) byte = 0;
  ControlBlock control = {0, 0, 0, 0};
  for (std::uint8_t& byte : slot) {
    if (!decode_byte(pixels.get(), grid, cell, byte)) {
      report(invalid_colour_line(name));
      return false;
    }
  }
  for (std::uint8_t& byte : control) {
    if (!decode_byte(pixels.get(), grid, cell, byte)) {
      report(invalid_colour_line(name));
      return false;
    }
  }

  const unsigned sum = payload_sum(slot);
  // A mismatch leaves the decoded payload in the slot, so the caller must go by the return value.
  if (!control_block_matches(sum, control, frame_number)) {
    report(control_error_line(name, sum, control));
    return false;
  }
  return true;
}
