#ifndef SCANTAPE_CAPTURE_CAPTURE_FILE_H_
#define SCANTAPE_CAPTURE_CAPTURE_FILE_H_

// The canonical capture file, as the companions write it for scantape: a
// 54-byte header, the one a 640 x 480, 24-bit, bottom-up BMP has, then the
// pixel data. One writer of the header, and one check that such a file
// decodes as scantape reads it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"

// Makes |bytes| a capture file's length and writes the capture's header,
// every byte of it; the pixel data is left to be written. A buffer of the
// right length is written over, not cleared first.
void write_capture_header(std::vector<std::uint8_t>& bytes);

// The pixel data of capture file |bytes| (kCaptureFileLength long).
std::span<std::uint8_t, kCapturePixelDataBytes> capture_file_pixels(
    std::vector<std::uint8_t>& bytes);

// The capture file of |pixels| (kCapturePixelDataBytes, stored bottom-up).
std::vector<std::uint8_t> capture_file(const std::uint8_t* pixels);

// The capture file that scantape reads for |frame| at |geometry|: the
// header and the rectified pixel data (rectify_frame()). A |bytes| of a
// capture's length is used as it is, every byte overwritten.
void rectified_capture(const FrameView& frame, const GridGeometry& geometry,
                       std::vector<std::uint8_t>& bytes);

// Judges whole capture file bytes as scantape does: true when its header
// is the capture's and it decodes as frame |frame| with |payload|.
bool capture_bytes_decode(
    const std::vector<std::uint8_t>& bytes, std::uint8_t frame,
    const std::array<std::uint8_t, kPayloadBytes>& payload);

#endif  // SCANTAPE_CAPTURE_CAPTURE_FILE_H_
