/*
 * Turns the pixel under each sampled cell into a verdict and packs the bits into a frame's bytes.
 * One of the two locating functions fills a CellPixels first, then judge_frame() reads through it;
 * the entries point into the caller's buffer, which must still exist by then.
 */
#include "capture/frame_judge.h"

#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

bool fragile_cell(const CellJudgement& cell) {
  return cell.valid && cell.margin <= kFragileMargin;
}

bool capture_cell_pixels(const std::uint8_t* pixels, int dx, int dy,
                         CellPixels& cells) {
  const SamplingGrid grid = sampling_grid();
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const SamplePoint moved = {grid[cell].x + dx, grid[cell].y + dy};
    // Cells located before the failing one stay written, so |cells| is complete only after true.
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
  // Bits are ORed in below, so a reused judgement must start from zeros.
  judgement = FrameJudgement{};
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const CellJudgement c = judge_cell(cells[cell]);
    judgement.cells[cell] = c;
    if (!c.valid) {
      if (judgement.invalid_cells++ == 0)
        judgement.first_invalid_cell = static_cast<int>(cell);
      continue;
    }
    // Strictly less keeps the first of equal margins; -1 admits the first valid cell whatever its
    // margin.
    if (judgement.least_margin_cell < 0 || c.margin < judgement.least_margin) {
      judgement.least_margin = c.margin;
      judgement.least_margin_cell = static_cast<int>(cell);
    }
    // Without a branch on the bit: a frame's bits are random.
    const std::size_t byte = cell / 8;
    const auto weight =
        static_cast<std::uint8_t>(kBitWeights[cell % 8] * c.bit);
    // The control block's cells follow the payload's, so its first byte is number kPayloadBytes.
    std::uint8_t& target = byte < kPayloadBytes
                               ? judgement.payload[byte]
                               : judgement.control[byte - kPayloadBytes];
    target = static_cast<std::uint8_t>(target | weight);
  }
  judgement.payload_sum = payload_sum(judgement.payload);
}
