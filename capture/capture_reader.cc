#include "capture/capture_reader.h"

#include <algorithm>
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

// Reads and drops up to |limit| more bytes of a stream; returns how many
// there were.
std::uint64_t drain(std::FILE* file, std::uint64_t limit) {
  std::uint8_t chunk[4096];
  std::uint64_t total = 0;
  while (total < limit) {
    const std::uint64_t left = limit - total;
    const std::size_t want =
        left < sizeof chunk ? static_cast<std::size_t>(left) : sizeof chunk;
    const std::size_t got = std::fread(chunk, 1, want, file);
    total += got;
    if (got < want) break;
  }
  return total;
}

// A stream's bytes are counted as they are read, up to one past a whole
// capture: that tells a short file, a whole one and a longer one apart.
constexpr std::uint64_t kStreamCountLimit = kCaptureFileLength + 1;

// Opens |name|, finds its length and reads and checks the header. True when
// the pixel data may be read next. A file that is not a regular file (a
// FIFO, a pipe, a terminal) has no length to ask for: |stream| is then set
// and read.file_bytes counts what was read; a header that fails has the
// rest of the stream counted here.
bool read_header(const std::string& name, OpenFile& open, CaptureRead& read,
                 bool& stream) {
  read = CaptureRead{};
  stream = false;
  open.file = std::fopen(name.c_str(), "rb");
  if (open.file == nullptr) {
    read.reason = std::generic_category().message(errno);
    return false;
  }
  // Unbuffered: each read goes straight into its destination, and rows
  // read after a seek cost only their own bytes.
  std::setvbuf(open.file, nullptr, _IONBF, 0);
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(name, error);
  if (error) {
    read.reason = error.message();
    return false;
  }
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t length = std::filesystem::file_size(name, error);
    if (error) {
      read.reason = error.message();
      return false;
    }
    read.file_bytes = length;
  } else if (std::filesystem::is_directory(status)) {
    read.reason = std::make_error_code(std::errc::is_a_directory).message();
    return false;
  } else {
    stream = true;
  }
  read.opened = true;

  std::uint8_t bytes[kCaptureHeaderBytes];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, open.file);
  if (stream) read.file_bytes = got;
  const bool go_on = take_capture_header(bytes, got, read);
  if (stream && !go_on && got == sizeof bytes)
    read.file_bytes += drain(open.file, kStreamCountLimit - got);
  return go_on;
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

bool take_capture_header(const std::uint8_t* bytes, std::size_t got,
                         CaptureRead& read) {
  read.lead_bytes = got < kCaptureLeadBytes ? got : kCaptureLeadBytes;
  for (std::size_t i = 0; i < read.lead_bytes; ++i) read.lead[i] = bytes[i];
  if (got >= 2) read.signature_ok = bmp_signature_ok({bytes[0], bytes[1]});
  if (got >= kCaptureHeaderBytes) {
    read.header_complete = true;
    std::uint8_t raw[kBmpHeaderBytes];
    for (std::size_t i = 0; i < kBmpHeaderBytes; ++i) raw[i] = bytes[2 + i];
    read.header = parse_bmp_header(raw);
    read.checks = capture_header_checks(read.header);
    read.header_ok = true;
    for (const BmpFieldCheck& check : read.checks)
      if (!check.passes()) read.header_ok = false;
  }
  return read.signature_ok && read.header_ok;
}

bool read_capture(const std::string& name, std::uint8_t* pixels,
                  CaptureRead& read) {
  OpenFile open;
  bool stream = false;
  if (!read_header(name, open, read, stream)) return false;
  const std::size_t got =
      std::fread(pixels, 1, kCapturePixelDataBytes, open.file);
  read.pixels_complete = got == kCapturePixelDataBytes;
  if (stream) {
    read.file_bytes += got;
    if (read.pixels_complete) read.file_bytes += drain(open.file, 1);
  }
  return read.accepted();
}

bool read_capture_rows(const std::string& name, CaptureRows& rows,
                       CaptureRead& read) {
  OpenFile open;
  bool stream = false;
  if (!read_header(name, open, read, stream)) return false;
  if (stream) {
    // No seeking: every stored row is read in turn, the grid's kept.
    std::array<std::uint8_t, kCaptureRowBytes> row;
    std::size_t next_grid_row = kGridRows;
    for (std::size_t stored = 0; stored < kCaptureHeight; ++stored) {
      const std::size_t got = std::fread(row.data(), 1, row.size(), open.file);
      read.file_bytes += got;
      if (got != row.size()) return false;
      const std::size_t y = kCaptureHeight - 1 - stored;
      if (next_grid_row > 0 &&
          static_cast<std::size_t>(kGridRowY[next_grid_row - 1]) == y) {
        --next_grid_row;
        std::copy(row.begin(), row.end(),
                  rows.begin() + static_cast<std::ptrdiff_t>(next_grid_row *
                                                             kCaptureRowBytes));
      }
    }
    read.file_bytes += drain(open.file, 1);
    read.pixels_complete = true;
    return read.accepted();
  }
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
