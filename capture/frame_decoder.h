#ifndef SCANTAPE_CAPTURE_FRAME_DECODER_H_
#define SCANTAPE_CAPTURE_FRAME_DECODER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Every frame carries 120 payload bytes in cells 0-959, then a 4-byte
// control block in cells 960-991: payload sum high byte, low byte, frame
// number, spare. Cells 992-999 are not sampled.
constexpr std::size_t kPayloadBytes = 120;
constexpr std::size_t kControlBytes = 4;
constexpr std::size_t kSampledCells = (kPayloadBytes + kControlBytes) * 8;

// Control block bytes: payload sum high byte, low byte, frame number, spare.
using ControlBlock = std::array<std::uint8_t, kControlBytes>;

// Frame numbers travel on screen as one byte, 1 to 255 (frame 0 does not
// exist): a transfer has at most this many frames.
constexpr std::size_t kMostFrames = 255;

// The i-th of the 8 cells of a byte carries the bit of the i-th weight: the
// first cell of a byte is its most significant bit.
constexpr std::array<std::uint8_t, 8> kBitWeights = {0x80, 0x40, 0x20, 0x10,
                                                     0x08, 0x04, 0x02, 0x01};

// The payload bytes added up as unsigned values; at most 30600.
unsigned payload_sum(std::span<const std::uint8_t, kPayloadBytes> payload);

// The sum that the control block stores: byte 0 x 256 + byte 1.
unsigned stored_sum(const ControlBlock& control);

// A frame is accepted when its control block holds the payload sum and the
// frame number; the spare byte is never compared.
bool control_block_matches(unsigned sum, const ControlBlock& control,
                           std::uint8_t frame_number);

// Frame number 0 means whatever frame number the control block holds, which
// must not be 0. Whether the control block names |frame_number| so: a test
// that ends a decode before the payload is read.
bool control_holds_frame(const ControlBlock& control,
                         std::uint8_t frame_number);

// Whether the control block holds |sum| and |frame_number| (for 0, the
// frame number it holds, not 0): the one rule by which a decode with a
// frame number asked for, or none, is accepted.
bool control_decodes(const ControlBlock& control, unsigned sum,
                     std::uint8_t frame_number);

// The error lines of decoding, without their newline.
std::string read_error_line(const std::string& name);
std::string invalid_colour_line(const std::string& name);
std::string control_error_line(const std::string& name, unsigned sum,
                               const ControlBlock& control);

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
