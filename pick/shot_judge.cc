/*
 * Decides whether a file is a capture and which frame it holds. judge_shot() reads the grid rows
 * through read_capture_rows(), while first_look() makes its own reads from one open of the file;
 * both end in judge_rows(), which turns rows into cells and cells into a judgement. The caller's
 * ShotBuffers carry rows, read record and judgement between the steps, and the next shot judged
 * overwrites them, so a payload has to be copied out first.
 */
#include "pick/shot_judge.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "companion/recording_name.h"
#include "pick/platform.h"

namespace {

bool lead_starts_with(const CaptureRead& read, const char* magic,
                      std::size_t length) {
  if (read.lead_bytes < length) return false;
  // The cast matters where char is signed: "\x89" would otherwise compare as a negative number and
  // never match.
  for (std::size_t i = 0; i < length; ++i)
    if (read.lead[i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

// Names the kind of file from its first bytes, for the picture formats a
// capture chain is most likely to give instead of a BMP.
std::string other_format(const CaptureRead& read) {
  if (lead_starts_with(read, "\x89PNG\r\n\x1a\n", 8)) return "a PNG file";
  if (lead_starts_with(read, "\xff\xd8\xff", 3)) return "a JPEG file";
  if (lead_starts_with(read, "GIF8", 4)) return "a GIF file";
  return "not a BMP file";
}

// The verdict on the grid rows of an accepted capture in |buffers|.
ShotVerdict judge_rows(ShotBuffers& buffers) {
  ShotVerdict verdict;
  row_cell_pixels(buffers.rows, buffers.cells);
  judge_frame(buffers.cells, buffers.judgement);
  verdict.frame = buffers.judgement.stored_frame();
  // Frame 0 stands for "no frame", so a capture whose control block holds 0 does not count either.
  verdict.kind =
      verdict.frame != 0 ? ShotKind::kCounts : ShotKind::kDoesNotDecode;
  return verdict;
}

}  // namespace

// The order of the tests matters, as each relies on the earlier ones: an empty file also lacks a
// signature and a full header, and a 1-byte file skips the signature test and is called too short.
std::string refusal_reason(const CaptureRead& read) {
  if (!read.opened) return read.reason;
  if (read.file_bytes == 0) return "empty";
  if (read.lead_bytes >= 2 && !read.signature_ok) return other_format(read);
  if (!read.header_complete)
    return "too short for a BMP header: " + std::to_string(read.file_bytes) +
           " bytes";
  for (const BmpFieldCheck& check : read.checks)
    if (!check.passes())
      return std::string(check.field) + " is " + std::to_string(check.found) +
             ", a capture has " + (check.at_most ? "at most " : "") +
             std::to_string(check.needed);
  // Every header field passed, so what is missing is pixel data.
  return "cut short: " + std::to_string(read.file_bytes) + " bytes of " +
         std::to_string(kCaptureFileLength);
}

ShotVerdict judge_shot(const std::string& name, ShotBuffers& buffers) {
  ShotVerdict verdict;
  // Only regular files are opened: opening a FIFO or a device could block.
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) {
    verdict.kind = ShotKind::kUnreadable;
    verdict.reason = error ? error.message() : "not a regular file";
    return verdict;
  }
  if (!read_capture_rows(name, buffers.rows, buffers.read)) {
    verdict.kind =
        buffers.read.opened ? ShotKind::kNotCapture : ShotKind::kUnreadable;
    verdict.reason = refusal_reason(buffers.read);
    return verdict;
  }
  return judge_rows(buffers);
}

FirstLook first_look(const std::string& name, ShotBuffers& buffers) {
  FirstLook look;
  ReadOnlyFile file;
  std::uint64_t length = 0;
  bool regular = false;
  if (!open_regular_file(name, file, length, regular, look.key)) return look;
  look.keyed = true;
  std::uint8_t header[std::max(kCaptureHeaderBytes, kBmpLongestHeaderBytes)];
  // Capped at the file's length, so that a short file can still be probed.
  const auto got =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof header, length));
  if (!read_at(file, 0, header, got)) return look;
  look.maybe_video =
      lead_is_recording(header, std::min(got, kRecordingLeadBytes));
  // A longer file is probed and still goes on to be judged; a shorter one stops after the probe.
  if (length != kCaptureFileLength) {
    look.probed = true;
    look.probe = probe_bmp_header(header, got, length);
  }
  if (length < kCaptureFileLength) return look;
  CaptureRead& read = buffers.read;
  // Clears what the previous shot left in the reused buffers.
  read = CaptureRead{};
  if (!take_capture_header(header, got, read)) return look;
  // Rows are stored bottom-up: the last grid row comes first in the file.
  for (std::size_t r = kGridRows; r-- > 0;) {
    const auto stored =
        static_cast<std::uint64_t>(kCaptureHeight - 1 - kGridRowY[r]);
    if (!read_at(file, kCaptureHeaderBytes + stored * kCaptureRowBytes,
                 buffers.rows.data() + r * kCaptureRowBytes, kCaptureRowBytes))
      return look;
  }
  // Filled in only once every row is read, so an early return never leaves a complete record.
  read.opened = true;
  read.file_bytes = length;
  read.pixels_complete = true;
  look.verdict = judge_rows(buffers);
  look.payload = buffers.judgement.payload;
  look.judged = true;
  return look;
}
