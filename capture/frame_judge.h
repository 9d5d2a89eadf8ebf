#ifndef SCANTAPE_CAPTURE_FRAME_JUDGE_H_
#define SCANTAPE_CAPTURE_FRAME_JUDGE_H_

// Judges every sampled cell of a capture by the decoder's own rules and
// keeps what each one gave, for the commands that explain or pick
// captures. decode_frame() stops at the first fault; a judgement goes on
// to the end, so that it can say how many cells fail and how close the
// others are to a threshold.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "capture/capture_reader.h"
#include "capture/frame_decoder.h"
#include "capture/pixel_colour.h"

// What one sampled pixel says.
struct CellJudgement {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  // Green or black; otherwise |blue_high| or |red_high| says which
  // component breaks the rule.
  bool valid = false;
  bool blue_high = false;
  bool red_high = false;
  // The cell's bit when valid: 1 for green.
  bool bit = false;
  // Levels the nearest deciding component (blue, green or red) must move
  // to change the cell's verdict.
  int margin = 0;
};

// Inline: judging a pile of shots asks it for every cell of every shot.
inline CellJudgement judge_cell(const std::uint8_t* pixel) {
  CellJudgement cell;
  cell.blue = pixel[0];
  cell.green = pixel[1];
  cell.red = pixel[2];
  const int value = cell_value(pixel);
  cell.bit = value == 1;
  cell.valid = value != kInvalidCell;
  cell.blue_high = is_high(cell.blue);
  cell.red_high = is_high(cell.red);
  // Blue and red decide whether the cell is valid, green which bit it is.
  cell.margin =
      std::min({component_margin(cell.blue), component_margin(cell.green),
                component_margin(cell.red)});
  return cell;
}

// A valid cell whose nearest deciding component is this many levels or
// fewer from changing the verdict is fragile: a little noise, a different
// capture device or a resize can flip it.
constexpr int kFragileMargin = 16;

bool fragile_cell(const CellJudgement& cell);

// The pixel that judges each sampled cell, in cell order.
using CellPixels = std::array<const std::uint8_t*, kSampledCells>;

// The cell pixels of a whole capture's pixel data (kCapturePixelDataBytes,
// stored bottom-up) with the grid moved right by |dx| and down by |dy|.
// False when a moved sample point falls outside the picture.
bool capture_cell_pixels(const std::uint8_t* pixels, int dx, int dy,
                         CellPixels& cells);

// The cell pixels of the 25 grid rows read by read_capture_rows().
void row_cell_pixels(const CaptureRows& rows, CellPixels& cells);

// Every sampled cell of a frame, and what the frame as a whole gives.
struct FrameJudgement {
  std::array<CellJudgement, kSampledCells> cells = {};
  // The bits of the valid cells; an invalid cell counts as 0 here.
  std::array<std::uint8_t, kPayloadBytes> payload = {};
  ControlBlock control = {};
  int invalid_cells = 0;
  int first_invalid_cell = -1;
  unsigned payload_sum = 0;
  // Smallest margin of a valid cell, and the first cell that has it; -1
  // when no cell is valid.
  int least_margin = 0;
  int least_margin_cell = -1;

  // Every cell valid and the control block matching |frame_number|.
  bool decodes_as(std::uint8_t frame_number) const {
    return invalid_cells == 0 &&
           control_block_matches(payload_sum, control, frame_number);
  }
  // Every cell valid and the control block decoding as |frame_number|, or,
  // for 0, as the frame number it holds (control_decodes()).
  bool decodes(std::uint8_t frame_number) const {
    return invalid_cells == 0 &&
           control_decodes(control, payload_sum, frame_number);
  }
  // The frame number that the control block holds, 0 for none: a frame
  // that decodes as itself, read from a capture whose number is unknown.
  std::uint8_t stored_frame() const { return decodes(0) ? control[2] : 0; }
};

void judge_frame(const CellPixels& cells, FrameJudgement& judgement);

#endif  // SCANTAPE_CAPTURE_FRAME_JUDGE_H_
