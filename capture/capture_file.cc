/*
 * Builds 640 x 480, 24-bit BMP captures in memory and judges such bytes again. Both builders write
 * the header first, since that gives the buffer its full length, and then fill the pixel data
 * behind it. Judging checks length, signature, header fields and cell pixels in turn, and stops at
 * the first failure.
 */
#include "capture/capture_file.h"

#include <algorithm>
#include <cstring>

#include "capture/bmp_reader.h"
#include "capture/frame_judge.h"

void write_capture_header(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != kCaptureFileLength) bytes.assign(kCaptureFileLength, 0);
  // Fields not set below, such as compression at offset 30, stay zero, which in a BMP means
  // uncompressed.
  std::fill(bytes.begin(), bytes.begin() + kCaptureHeaderBytes, 0);
  // BMP numbers are little-endian: a height of 480 is stored as E0 01.
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<std::uint32_t>(kCaptureFileLength));
  put32(10, kBmpPlainDataOffset);
  put32(14, kBmpInfoHeaderBytes);
  put32(18, static_cast<std::uint32_t>(kCaptureWidth));
  put32(22, static_cast<std::uint32_t>(kCaptureHeight));
  put16(26, 1);
  put16(28, kCaptureBitCount);
  put32(34, kCapturePixelDataBytes);
}

std::span<std::uint8_t, kCapturePixelDataBytes> capture_file_pixels(
    std::vector<std::uint8_t>& bytes) {
  // The span points into |bytes|, so resizing the vector afterwards can leave it dangling.
  return std::span<std::uint8_t, kCapturePixelDataBytes>(
      bytes.data() + kCaptureHeaderBytes, kCapturePixelDataBytes);
}

std::vector<std::uint8_t> capture_file(const std::uint8_t* pixels) {
  std::vector<std::uint8_t> bytes;
  write_capture_header(bytes);
  std::memcpy(bytes.data() + kCaptureHeaderBytes, pixels,
              kCapturePixelDataBytes);
  return bytes;
}

void rectified_capture(const FrameView& frame, const GridGeometry& geometry,
                       std::vector<std::uint8_t>& bytes) {
  write_capture_header(bytes);
  rectify_frame(frame, geometry, capture_file_pixels(bytes));
}

bool capture_bytes_decode(
    const std::vector<std::uint8_t>& bytes, std::uint8_t frame,
    const std::array<std::uint8_t, kPayloadBytes>& payload) {
  // Comes first because the indexing and copying below rely on the full length.
  if (bytes.size() != kCaptureFileLength) return false;
  if (!bmp_signature_ok({bytes[0], bytes[1]})) return false;
  std::uint8_t raw[kBmpHeaderBytes];
  std::copy(bytes.begin() + 2, bytes.begin() + kCaptureHeaderBytes, raw);
  for (const BmpFieldCheck& check :
       capture_header_checks(parse_bmp_header(raw)))
    if (!check.passes()) return false;
  CellPixels cells;
  if (!capture_cell_pixels(bytes.data() + kCaptureHeaderBytes, 0, 0, cells))
    return false;
  FrameJudgement judgement;
  judge_frame(cells, judgement);
  return judgement.decodes_as(frame) && judgement.payload == payload;
}
