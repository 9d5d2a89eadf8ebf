#ifndef SCANTAPE_FRONT_TRANSFER_RUN_H_
#define SCANTAPE_FRONT_TRANSFER_RUN_H_

#include <cstddef>
#include <cstdint>
#include <istream>

#include "capture/frame_decoder.h"

// The transfer buffer has 255 slots (not 256) of 120 bytes: the frame number
// travels on screen as 8 bits, and frame 0 does not exist (kMostFrames).
constexpr std::size_t kTransferBufferBytes = kMostFrames * kPayloadBytes;

// One whole transfer: asks for the capture prefix, digit count and frame
// count on |answers|, decodes every frame into the transfer buffer, then
// asks for the K7 base name and the two addresses and writes the K7 file.
// The dialogue goes to standard output, errors to standard error. Returns
// the exit status: 0 when the K7 file was written, 1 otherwise.
int run_transfer(std::istream& answers);

#endif  // SCANTAPE_FRONT_TRANSFER_RUN_H_
