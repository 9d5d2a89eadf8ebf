#include "capture/capture_reader.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Closes the file on every path.
struct OpenFile {
  std::FILE* file = nullptr;
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
};

bool read_exactly(std::FILE* file, std::uint8_t* into, std::size_t count) {
  return std::fread(into, 1, count, file) == count;
}

// Opens |name|, finds its length and reads and checks the header. True when
// the pixel data may be read next.
bool read_header(const std::string& name, OpenFile& open, CaptureRead& read) {
  read = CaptureRead{};
  open.file = std::fopen(name.c_str(), "rb");
  if (open.file == nullptr) {
    read.reason = std::generic_category().message(errno);
    return false;
  }
  // Unbuffered: each read goes straight into its destination, and rows
  // read after a seek cost only their own bytes.
  std::setvbuf(open.file, nullptr, _IONBF, 0);
  std::error_code error;
  const std::uintmax_t length = std::filesystem::file_size(name, error);
  if (error) {
    read.reason = error.message();
    return false;
  }
  read.opened = true;
  read.file_bytes = length;

  std::uint8_t bytes[kCaptureHeaderBytes];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, open.file);
  read.lead_bytes = got < kCaptureLeadBytes ? got : kCaptureLeadBytes;
  for (std::size_t i = 0; i < read.lead_bytes; ++i) read.lead[i] = bytes[i];
  if (got >= 2) read.signature_ok = bmp_signature_ok({bytes[0], bytes[1]});
  if (got < sizeof bytes) return false;
  read.header_complete = true;

  std::uint8_t raw[kBmpHeaderBytes];
  for (std::size_t i = 0; i < kBmpHeaderBytes; ++i) raw[i] = bytes[2 + i];
  read.header = parse_bmp_header(raw);
  read.checks = capture_header_checks(read.header);
  read.header_ok = true;
  for (const BmpFieldCheck& check : read.checks)
    if (!check.passes()) read.header_ok = false;
  return read.signature_ok && read.header_ok;
}

}  // namespace

std::array<BmpFieldCheck, kBmpHeaderChecks> capture_header_checks(
    const BmpHeader& header) {
  std::array<BmpFieldCheck, kBmpHeaderChecks> checks =
      bmp_header_checks(header, kCaptureWidth, kCaptureHeight, kCaptureBitCount,
                        kCapturePixelDataBytes);
  // The decoder takes only a whole picture: no more, and no less, than the
  // pixel buffer holds. file_size is then blamed only when it is neither a
  // capture's length nor the length its own image_size gives: when it agrees
  // with either, image_size is the field at fault (or none is). A capture's
  // length is what it needs. The same headers are accepted: with image_size
  // right both lengths are one.
  for (BmpFieldCheck& check : checks) {
    if (check.at_most) check.at_most = false;
    if (std::string_view(check.field) == "file_size" &&
        (check.found == static_cast<std::int64_t>(kCaptureFileLength) ||
         !check.passes()))
      check.needed = static_cast<std::int64_t>(kCaptureFileLength);
  }
  return checks;
}

bool read_capture(const std::string& name, std::uint8_t* pixels,
                  CaptureRead& read) {
  OpenFile open;
  if (!read_header(name, open, read)) return false;
  read.pixels_complete =
      read_exactly(open.file, pixels, kCapturePixelDataBytes);
  return read.accepted();
}

bool read_capture_rows(const std::string& name, CaptureRows& rows,
                       CaptureRead& read) {
  OpenFile open;
  if (!read_header(name, open, read)) return false;
  if (read.file_bytes < kCaptureFileLength) return false;
  // Rows are stored bottom-up: the last grid row comes first in the file.
  for (std::size_t r = kGridRows; r-- > 0;) {
    const auto stored_row =
        static_cast<long>(kCaptureHeight - 1 - kGridRowY[r]);
    const long offset = static_cast<long>(kCaptureHeaderBytes) +
                        stored_row * static_cast<long>(kCaptureRowBytes);
    if (std::fseek(open.file, offset, SEEK_SET) != 0 ||
        !read_exactly(open.file, rows.data() + r * kCaptureRowBytes,
                      kCaptureRowBytes))
      return false;
  }
  read.pixels_complete = true;
  return read.accepted();
}
