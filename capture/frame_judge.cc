/*
 * Turns pixels into judgements in two steps: capture_cell_pixels() or row_cell_pixels() points
 * each sampled cell at its pixel, then judge_frame() judges the cells in order and packs their
 * bits into payload and control bytes. The pointers borrow the caller's buffer, which must stay
 * alive until judge_frame() returns. A bad cell does not stop the pass; it is counted and leaves
 * its bit 0.
 */
#include "capture/frame_judge.h"

#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

CellJudgement judge_cell(const std::uint8_t* pixel) {
  CellJudgement cell;
  cell.blue = pixel[0];
  cell.green = pixel[1];
  cell.red = pixel[2];
  cell.bit = is_green(pixel);
  cell.valid = cell.bit || is_black(pixel);
  cell.blue_high = is_high(cell.blue);
  cell.red_high = is_high(cell.red);
  // Blue and red decide whether the cell is valid, green which bit it is.
  int margin = component_margin(cell.blue);
  if (component_margin(cell.green) < margin)
    margin = component_margin(cell.green);
  if (component_margin(cell.red) < margin) margin = component_margin(cell.red);
  cell.margin = margin;
  return cell;
}

bool fragile_cell(const CellJudgement& cell) {
  return cell.valid && cell.margin <= kFragileMargin;
}

bool capture_cell_pixels(const std::uint8_t* pixels, int dx, int dy,
                         CellPixels& cells) {
  const SamplingGrid grid = sampling_grid();
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const SamplePoint moved = {grid[cell].x + dx, grid[cell].y + dy};
    // Checked before the pointer is formed. On false, the cells before this one have already been
    // overwritten.
    if (moved.x < 0 || moved.x >= kCaptureWidth || moved.y < 0 ||
        moved.y >= kCaptureHeight)
      return false;
    cells[cell] = pixels + pixel_offset(moved);
  }
  return true;
}

void row_cell_pixels(const CaptureRows& rows, CellPixels& cells) {
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const std::size_t row = cell / kGridColumns;
    const std::size_t column = cell % kGridColumns;
    cells[cell] = rows.data() + row * kCaptureRowBytes +
                  static_cast<std::size_t>(kGridColumnX[column]) * kPixelBytes;
  }
}

void judge_frame(const CellPixels& cells, FrameJudgement& judgement) {
  judgement = FrameJudgement{};
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const CellJudgement c = judge_cell(cells[cell]);
    judgement.cells[cell] = c;
    if (!c.valid) {
      if (judgement.invalid_cells++ == 0)
        judgement.first_invalid_cell = static_cast<int>(cell);
      continue;
    }
    // least_margin starts at 0, so the negative cell index is what marks the first valid cell; the
    // strict comparison then keeps the earliest cell on a tie.
    if (judgement.least_margin_cell < 0 || c.margin < judgement.least_margin) {
      judgement.least_margin = c.margin;
      judgement.least_margin_cell = static_cast<int>(cell);
    }
    if (!c.bit) continue;
    // Cell 9 gives byte 1 and weight index 1. Bytes from kPayloadBytes on belong to the control
    // block.
    const std::size_t byte = cell / 8;
    const std::uint8_t weight = kBitWeights[cell % 8];
    std::uint8_t& target = byte < kPayloadBytes
                               ? judgement.payload[byte]
                               : judgement.control[byte - kPayloadBytes];
    target = static_cast<std::uint8_t>(target | weight);
  }
  judgement.payload_sum = payload_sum(judgement.payload);
}
