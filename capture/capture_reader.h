#ifndef SCANTAPE_CAPTURE_CAPTURE_READER_H_
#define SCANTAPE_CAPTURE_CAPTURE_READER_H_

// Reads a capture the way the decoder does, but keeps what every step found,
// so that a refused file can be explained and a pile of shots judged from
// only the rows the grid samples. The rules are those of read_bmp() and
// decode_frame(): a capture is accepted exactly when they accept it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/bmp_reader.h"
#include "capture/sampling_grid.h"

// Bytes before the pixel data: signature and header.
constexpr std::size_t kCaptureHeaderBytes = 2 + kBmpHeaderBytes;
// The whole length of a capture file.
constexpr std::uint64_t kCaptureFileLength =
    kCaptureHeaderBytes + std::uint64_t{kCapturePixelDataBytes};
// The leading bytes kept, enough to tell PNG, JPEG and GIF files apart.
constexpr std::size_t kCaptureLeadBytes = 8;

// The 25 pixel rows that the sampling grid reads, top grid row first, each
// as stored: 640 pixels of blue, green, red.
using CaptureRows = std::array<std::uint8_t, kGridRows * kCaptureRowBytes>;

// What reading one capture found, step by step. A later step is only valid
// when the earlier ones succeeded.
struct CaptureRead {
  // The file could be opened and its length found; otherwise |reason| holds
  // the system's words for why not. A file that cannot tell its length (a
  // FIFO, a pipe) is read as a stream, and |file_bytes| counts the bytes
  // read from it, to its end or to kCaptureFileLength + 1.
  bool opened = false;
  std::string reason;
  std::uint64_t file_bytes = 0;
  // The first bytes of the file, as many as it has, up to kCaptureLeadBytes.
  std::array<std::uint8_t, kCaptureLeadBytes> lead = {};
  std::size_t lead_bytes = 0;
  // All 54 header bytes are present.
  bool header_complete = false;
  bool signature_ok = false;
  BmpHeader header;
  // The header's requirements for a capture, each with what was found.
  std::array<BmpFieldCheck, kBmpHeaderChecks> checks = {};
  bool header_ok = false;
  // All pixel bytes that the header announces were read.
  bool pixels_complete = false;

  // The decoder accepts the file: it holds a capture of the one layout.
  bool accepted() const {
    return opened && signature_ok && header_complete && header_ok &&
           pixels_complete;
  }
};

// The header requirements of a capture: those of bmp_header_acceptable()
// for a 640 x 480, 24-bit picture, with image_size exactly 921600 bytes.
std::array<BmpFieldCheck, kBmpHeaderChecks> capture_header_checks(
    const BmpHeader& header);

// Takes the first |got| bytes of a capture file (kCaptureHeaderBytes are
// enough) into |read| as reading the file does: its lead, signature and
// header, and the header's checks. True when the pixel data may be read
// next. The other fields of |read| are left as they are.
bool take_capture_header(const std::uint8_t* bytes, std::size_t got,
                         CaptureRead& read);

// Reads capture |name| whole: header, then the 921600 pixel bytes into
// |pixels|. Returns read.accepted().
bool read_capture(const std::string& name, std::uint8_t* pixels,
                  CaptureRead& read);

// Reads the header of capture |name| and then only the 25 rows the grid
// samples, into |rows|; the file's real length is checked against the
// header, so a capture cut short is refused as read_capture() refuses it.
// A stream is read through, keeping those rows.
// Returns read.accepted().
bool read_capture_rows(const std::string& name, CaptureRows& rows,
                       CaptureRead& read);

#endif  // SCANTAPE_CAPTURE_CAPTURE_READER_H_
