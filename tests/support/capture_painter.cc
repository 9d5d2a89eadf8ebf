/*
 * Draws test pictures of a screen of two-coloured cells that carries bytes as bits, and saves them
 * as 24-bit BMP files. Data is cut into payloads, each payload and its control block become a
 * Screen, and the Screen is rendered to file bytes held in memory. The cell geometry comes from
 * integer fractions, so the same input gives the same pixels on every run. Only the transfer
 * painter writes to disk; the other functions work on values and buffers passed to them.
 */
#include "tests/support/capture_painter.h"

#include <cstdio>

#include "tests/support/scratch_dir.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// 1920 is a multiple of four, so the rows need none of the padding BMP otherwise requires.
constexpr std::size_t kRowBytes = kWidth * 3;
constexpr std::size_t kDataOffset = 54;

// Rounds towards minus infinity, where plain division rounds towards zero. The first column needs
// it: -245 / 39 must give -7, not -6, so that its left edge is 95 - 7 = 88.
int floor_div(int a, int b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The screen's cells are 491/39 pixels wide and 325/24 pixels high, the
// first one centred on pixel (95, 73). Each cell runs from half a cell before
// its centre to half a cell after it.
int column_left(int column) { return 95 + floor_div(column * 491 - 245, 39); }
int row_top(int row) { return 73 + floor_div(row * 325 - 162, 24); }

// Both ends are inclusive. Nothing is clipped here, so the caller must keep the rectangle inside
// the picture.
void fill_rect(std::vector<std::uint8_t>& capture, int left, int right, int top,
               int bottom, Rgb colour) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      set_capture_pixel(capture, x, y, colour);
}

}  // namespace

// The highest bit goes first: 0x5a paints black, green, black, green, green, black, green, black.
void paint_byte(Screen& screen, int first_cell, std::uint8_t value) {
  for (int bit = 0; bit < 8; ++bit)
    screen.cells[static_cast<std::size_t>(first_cell + bit)] =
        (value & (0x80 >> bit)) ? kPaintGreen : kPaintBlack;
}

// The sum is stored high byte first and cut to 16 bits: a payload adding up to 300 gives 1, 44.
std::array<std::uint8_t, 4> control_block(const std::uint8_t* payload,
                                          std::uint8_t frame_number,
                                          std::uint8_t spare) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kFramePayload; ++i) sum += payload[i];
  return {static_cast<std::uint8_t>(sum >> 8),
          static_cast<std::uint8_t>(sum & 0xFF), frame_number, spare};
}

Screen frame_screen(const std::uint8_t* payload,
                    const std::array<std::uint8_t, 4>& control) {
  Screen screen;
  for (std::size_t k = 0; k < kFramePayload; ++k)
    paint_byte(screen, static_cast<int>(8 * k), payload[k]);
  // The control bytes take cells 960 to 991, straight after the payload's bits.
  for (std::size_t j = 0; j < control.size(); ++j)
    paint_byte(screen, static_cast<int>(960 + 8 * j), control[j]);
  return screen;
}

Screen frame_screen(const std::uint8_t* payload, std::uint8_t frame_number) {
  return frame_screen(payload, control_block(payload, frame_number));
}

// Ending a cell one pixel before the next begins leaves no gap or overlap, though widths differ:
// column 0 covers 88 to 100, column 1 covers 101 to 112.
CellArea cell_area(int cell) {
  const int column = cell % kScreenColumns;
  const int row = cell / kScreenColumns;
  return {column_left(column), column_left(column + 1) - 1, row_top(row),
          row_top(row + 1) - 1};
}

std::vector<std::uint8_t> capture_bytes(const Screen& screen) {
  std::vector<std::uint8_t> capture(kCaptureFileBytes, 0);
  capture[0] = 'B';
  capture[1] = 'M';
  put_le32(capture, 2, static_cast<std::uint32_t>(kCaptureFileBytes));
  put_le32(capture, 10, static_cast<std::uint32_t>(kDataOffset));
  put_le32(capture, 14, 40);
  put_le32(capture, 18, kWidth);
  // A positive height means the rows are stored bottom first, which set_capture_pixel relies on.
  put_le32(capture, 22, kHeight);
  put_le16(capture, 26, 1);
  put_le16(capture, 28, 24);
  put_le32(capture, 34,
           static_cast<std::uint32_t>(kCaptureFileBytes - kDataOffset));
  put_le32(capture, 38, 2835);  // 72 dpi
  put_le32(capture, 42, 2835);

  // The border goes first because the cells are painted over it.
  fill_rect(capture, 0, kWidth - 1, 0, kHeight - 1, screen.border);
  for (int cell = 0; cell < kScreenCells; ++cell) {
    const CellArea a = cell_area(cell);
    fill_rect(capture, a.left, a.right, a.top, a.bottom,
              screen.cells[static_cast<std::size_t>(cell)]);
  }
  return capture;
}

void set_capture_pixel(std::vector<std::uint8_t>& capture, int x, int y,
                       Rgb colour) {
  // Pixel (0, 0) lies in the last stored row, at 54 + 479 * 1920 = 919734.
  const std::size_t at = kDataOffset +
                         static_cast<std::size_t>(kHeight - 1 - y) * kRowBytes +
                         static_cast<std::size_t>(x) * 3;
  capture[at] = colour.blue;
  capture[at + 1] = colour.green;
  capture[at + 2] = colour.red;
}

void put_le16(std::vector<std::uint8_t>& bytes, std::size_t offset,
              std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset,
              std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

std::string numbered_name(const std::string& prefix, unsigned number,
                          unsigned digits) {
  std::string text = std::to_string(number);
  // A number with more digits than asked for is kept whole; the test also stops the unsigned
  // subtraction from wrapping.
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return prefix + text + ".bmp";
}

int paint_transfer(const std::vector<std::uint8_t>& data,
                   const std::string& prefix, unsigned digits) {
  // Rounds up, so a partly filled last frame counts; empty data gives no frames, no files and a
  // result of 0.
  const std::size_t frames = (data.size() + kFramePayload - 1) / kFramePayload;
  for (std::size_t f = 0; f < frames; ++f) {
    // Zeroed for each frame, so a short last payload ends in zeros, which its checksum covers too.
    std::uint8_t payload[kFramePayload] = {};
    for (std::size_t i = 0;
         i < kFramePayload && f * kFramePayload + i < data.size(); ++i)
      payload[i] = data[f * kFramePayload + i];
    const auto number = static_cast<unsigned>(f + 1);
    // The control block keeps only the low eight bits of the number, while the file name has it in
    // full: frame 257 is marked 1.
    const Screen screen =
        frame_screen(payload, static_cast<std::uint8_t>(number));
    if (!write_file(numbered_name(prefix, number, digits),
                    capture_bytes(screen)))
      return -1;
  }
  return static_cast<int>(frames);
}

std::vector<std::uint8_t> shifted_capture_bytes(const Screen& screen, int dx,
                                                int dy) {
  std::vector<std::uint8_t> capture = capture_bytes(screen);
  // Wipes the unshifted cells, keeping just the header from capture_bytes.
  fill_rect(capture, 0, kWidth - 1, 0, kHeight - 1, screen.border);
  const auto clip = [](int v, int high) {
    return v < 0 ? 0 : v > high ? high : v;
  };
  for (int cell = 0; cell < kScreenCells; ++cell) {
    const CellArea a = cell_area(cell);
    const int left = a.left + dx, right = a.right + dx;
    const int top = a.top + dy, bottom = a.bottom + dy;
    // Cells wholly outside must be skipped before clipping, which would otherwise squash them onto
    // the edge: with dx = -101, column 0 spans -13 to -1 and would paint x = 0.
    if (right < 0 || left >= kWidth || bottom < 0 || top >= kHeight) continue;
    fill_rect(capture, clip(left, kWidth - 1), clip(right, kWidth - 1),
              clip(top, kHeight - 1), clip(bottom, kHeight - 1),
              screen.cells[static_cast<std::size_t>(cell)]);
  }
  return capture;
}
