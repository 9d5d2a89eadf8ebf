#ifndef SCANTAPE_TESTS_SUPPORT_CAPTURE_PAINTER_H_
#define SCANTAPE_TESTS_SUPPORT_CAPTURE_PAINTER_H_

// Paints captures the way the sender paints its screen and the capture
// device saves it: whole character cells of green or black on a coloured
// border, saved as a plain 640 x 480, 24-bit, bottom-up BMP. The geometry is
// worked out here from the screen's proportions, not taken from the
// decoder, so a wrong sample position in the decoder cannot hide.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
};

// Colours as a capture device records them: never quite pure.
constexpr Rgb kPaintGreen = {24, 214, 30};
constexpr Rgb kPaintBlack = {14, 10, 18};
// The border is neither green nor black: it must never be sampled.
constexpr Rgb kPaintBorder = {180, 70, 60};

constexpr int kScreenColumns = 40;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;
constexpr std::size_t kFramePayload = 120;
constexpr std::size_t kCaptureFileBytes = 54 + 640 * 480 * 3;

struct Screen {
  std::array<Rgb, kScreenCells> cells;
  Rgb border = kPaintBorder;
  Screen() { cells.fill(kPaintBlack); }
};

// Paints |value| into the 8 cells from |first_cell| on, most significant
// bit first: green for 1, black for 0.
void paint_byte(Screen& screen, int first_cell, std::uint8_t value);

// The control block the sender paints for |payload| (120 bytes): payload
// sum high and low byte, the frame number, and |spare|.
std::array<std::uint8_t, 4> control_block(const std::uint8_t* payload,
                                          std::uint8_t frame_number,
                                          std::uint8_t spare = 0);

// A screen holding |payload| (120 bytes) and the given control block.
Screen frame_screen(const std::uint8_t* payload,
                    const std::array<std::uint8_t, 4>& control);
// A screen holding |payload| with its correct control block.
Screen frame_screen(const std::uint8_t* payload, std::uint8_t frame_number);

// The pixel columns [first, last] and rows [first, last] that a cell covers.
struct CellArea {
  int left, right, top, bottom;
};
CellArea cell_area(int cell);

// The whole capture file, 921654 bytes.
std::vector<std::uint8_t> capture_bytes(const Screen& screen);

// Sets the pixel at column x, row y (from the top) of a capture file.
void set_capture_pixel(std::vector<std::uint8_t>& capture, int x, int y,
                       Rgb colour);

// Little-endian patches of header fields at a file offset.
void put_le16(std::vector<std::uint8_t>& bytes, std::size_t offset,
              std::uint16_t value);
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset,
              std::uint32_t value);

// Capture name as the capture device numbers its files.
std::string numbered_name(const std::string& prefix, unsigned number,
                          unsigned digits);

// Paints the frames of |data|, 120 bytes each (the last padded with zeros),
// as |prefix| + number + ".bmp". Returns the number of frames, or -1 when a
// file cannot be written.
int paint_transfer(const std::vector<std::uint8_t>& data,
                   const std::string& prefix, unsigned digits);

// The whole capture file of |screen| as a capture device that is not lined
// up records it: every cell moved right by |dx| and down by |dy| pixels
// (negative: left, up), the border showing where the screen moved away.
std::vector<std::uint8_t> shifted_capture_bytes(const Screen& screen, int dx,
                                                int dy);

#endif  // SCANTAPE_TESTS_SUPPORT_CAPTURE_PAINTER_H_
