#ifndef SCANTAPE_CAPTURE_FRAME_DECODER_H_
#define SCANTAPE_CAPTURE_FRAME_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Every frame carries 120 payload bytes in cells 0-959, then a 4-byte
// control block in cells 960-991: payload sum high byte, low byte, frame
// number, spare. Cells 992-999 are not sampled.
constexpr std::size_t kPayloadBytes = 120;
constexpr std::size_t kControlBytes = 4;

// Capture file name of a frame: |prefix|, the frame number in decimal padded
// with leading zeros to at least |digit_count| characters, then ".bmp".
std::string capture_file_name(const std::string& prefix,
                              std::uint8_t digit_count,
                              std::uint8_t frame_number);

// Reads the capture of frame |frame_number| (1-255), decodes its 992 sampled
// cells into |slot| and the control block, and checks that the control block
// holds the payload sum and the frame number. On failure prints one line on
// standard error: "Error reading file NAME", "Invalid color in pattern in
// file NAME" or "Control sequence error in file NAME SUM C0 C1 C2".
bool decode_frame(const std::string& prefix, std::uint8_t digit_count,
                  std::uint8_t frame_number,
                  std::span<std::uint8_t, kPayloadBytes> slot);

#endif  // SCANTAPE_CAPTURE_FRAME_DECODER_H_
