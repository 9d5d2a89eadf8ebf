/*
 * Sorts one shot into a ShotKind through a chain of checks, stopping at the first that fails: file
 * type, then header and rows, then decoding of the cells. The caller's buffers carry the data
 * between steps and still hold the judgement afterwards.
 */
#include "pick/shot_judge.h"

#include <filesystem>
#include <system_error>

namespace {

bool lead_starts_with(const CaptureRead& read, const char* magic,
                      std::size_t length) {
  if (read.lead_bytes < length) return false;
  // Without the cast, a signed char holding 0x89 would compare as -119 and never match.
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

}  // namespace

std::string refusal_reason(const CaptureRead& read) {
  if (!read.opened) return read.reason;
  if (read.file_bytes == 0) return "empty";
  // This comes before the header check so that a 10-byte PNG is called a PNG file, not too short.
  if (read.lead_bytes >= 2 && !read.signature_ok) return other_format(read);
  if (!read.header_complete)
    return "too short for a BMP header: " + std::to_string(read.file_bytes) +
           " bytes";
  for (const BmpFieldCheck& check : read.checks)
    if (!check.passes())
      return std::string(check.field) + " is " + std::to_string(check.found) +
             ", a capture has " + (check.at_most ? "at most " : "") +
             std::to_string(check.needed);
  // Every field passed, so the length is reported, such as 921653 bytes of 921654.
  return "cut short: " + std::to_string(read.file_bytes) + " bytes of " +
         std::to_string(kCaptureFileLength);
}

ShotVerdict judge_shot(const std::string& name, ShotBuffers& buffers) {
  ShotVerdict verdict;
  // Only regular files are opened: opening a FIFO or a device could block.
  std::error_code error;
  // A missing name sets the error and gives the system's message; a folder leaves it clear.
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
  row_cell_pixels(buffers.rows, buffers.cells);
  judge_frame(buffers.cells, buffers.judgement);
  // Zero means no stored frame, so a shot numbered 0 never counts.
  verdict.frame = buffers.judgement.stored_frame();
  verdict.kind =
      verdict.frame != 0 ? ShotKind::kCounts : ShotKind::kDoesNotDecode;
  return verdict;
}
