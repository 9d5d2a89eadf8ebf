/*
 * Reads frames of any size through a scale and an offset per axis, either to judge them or to
 * redraw them at canonical size. Judging maps the sampled columns and rows first and touches no
 * pixel until every sample point is known to lie in the frame. Redrawing has no such condition: it
 * paints black wherever the map leaves the frame. Both round through mapped_column() and
 * mapped_row(), which is why the sample pixels of a redrawn frame are those judged in its source.
 */
#include "capture/grid_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/pixel_colour.h"

bool geometry_cell_pixels(const FrameView& frame, const GridGeometry& geometry,
                          CellPixels& cells, FrameEdge& cut) {
  MappedGrid grid;
  if (!map_grid(geometry, frame.width, frame.height, grid, cut)) return false;
  for (std::size_t cell = 0; cell < kSampledCells; ++cell)
    cells[cell] = frame.pixel(grid.columns[cell % kGridColumns],
                              grid.rows[cell / kGridColumns]);
  return true;
}

bool judge_at(const FrameView& frame, const GridGeometry& geometry,
              CellPixels& cells, FrameJudgement& judgement, FrameEdge& cut) {
  // judge_frame() resets |judgement|, so it must not run before the mapping has succeeded.
  if (!geometry_cell_pixels(frame, geometry, cells, cut)) return false;
  judge_frame(cells, judgement);
  return true;
}

bool judge_at(const FrameView& frame, const GridGeometry& geometry,
              FrameJudgement& judgement) {
  CellPixels cells;
  FrameEdge cut = FrameEdge::kNone;
  return judge_at(frame, geometry, cells, judgement, cut);
}

bool decodes_at(const FrameView& frame, const GridGeometry& geometry,
                std::uint8_t frame_number) {
  // Byte offsets of each sampled column and row in the frame, worked out
  // once: a cell's pixel is then one addition away.
  GridOffsets offsets;
  FrameEdge cut = FrameEdge::kNone;
  if (!map_grid_offsets(frame, geometry, offsets, cut)) return false;
  constexpr std::size_t last_row = kLastSampledGridRow;
  const auto& columns = offsets.columns;
  const auto& rows = offsets.rows;
  // An invalid cell gives a negative value, and the sign survives an OR, so several cells can be
  // tested at once.
  const auto value = [&](std::size_t cell) {
    return cell_value(frame.top_row + rows[cell / kGridColumns] +
                      columns[cell % kGridColumns]);
  };
  // The grid's edges first: a grid that is off lands on the border there.
  for (std::size_t c = 0; c < kGridColumns; ++c)
    if ((value(c) | value((last_row - 1) * kGridColumns + c)) < 0) return false;
  // The rows stop short of last_row, which holds sampled cells in part of its width: its right end
  // need not be one.
  for (std::size_t r = 0; r < last_row; ++r)
    if ((value(r * kGridColumns) | value(r * kGridColumns + kGridColumns - 1)) <
        0)
      return false;
  const auto read_bytes = [&](std::size_t first, std::size_t count,
                              std::uint8_t* bytes) {
    for (std::size_t byte = first; byte < first + count; ++byte) {
      unsigned bits = 0;
      int invalid = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        const int v = value(byte * 8 + i);
        // An invalid cell still shifts a bit in; the byte is thrown away after its eighth cell.
        // Values 1, 0, 1, 0, 0, 0, 0, 1 give 0xA1, the first cell being the highest bit.
        invalid |= v;
        bits = bits << 1 | static_cast<unsigned>(v & 1);
      }
      if (invalid < 0) return false;
      *bytes++ = static_cast<std::uint8_t>(bits);
    }
    return true;
  };
  // The control block next: a wrong frame number ends the test early.
  ControlBlock control = {};
  if (!read_bytes(kPayloadBytes, kControlBytes, control.data())) return false;
  if (!control_holds_frame(control, frame_number)) return false;
  std::array<std::uint8_t, kPayloadBytes> payload = {};
  if (!read_bytes(0, kPayloadBytes, payload.data())) return false;
  return control_decodes(control, payload_sum(payload), frame_number);
}

void rectify_runs(const GridGeometry& geometry, std::int32_t width,
                  RectifyRuns& runs) {
  runs.count = 0;
  for (std::int32_t x = 0; x < kCaptureWidth; ++x) {
    const std::int32_t column = mapped_column(geometry, x);
    const std::ptrdiff_t from =
        column < 0 || column >= width
            ? -1
            : std::ptrdiff_t{column} * static_cast<std::ptrdiff_t>(kPixelBytes);
    RectifyRuns::Run* last =
        runs.count == 0 ? nullptr : &runs.runs[runs.count - 1];
    const std::size_t to = static_cast<std::size_t>(x) * kPixelBytes;
    // A pixel joins the last run when both are black or when its frame bytes come right after the
    // run's. With ax = 1 and bx = -7 on a frame 640 wide, pixels 0 to 6 make one black run of 21
    // bytes and the other 633 one copy of 1899 bytes. With ax = 0.5 and bx = 0 the columns go 0,
    // 0, 1, 1, 2, and a repeated column starts a new run.
    if (last != nullptr &&
        ((from < 0 && last->from < 0) ||
         (from >= 0 && last->from >= 0 &&
          from == last->from + static_cast<std::ptrdiff_t>(last->bytes)))) {
      last->bytes += kPixelBytes;
      continue;
    }
    runs.runs[runs.count++] = {to, from, kPixelBytes};
  }
}

void rectify_row(const RectifyRuns& runs, const std::uint8_t* in,
                 std::uint8_t* out) {
  for (std::size_t r = 0; r < runs.count; ++r) {
    const RectifyRuns::Run& run = runs.runs[r];
    if (run.from < 0)
      std::memset(out + run.to, 0, run.bytes);
    else
      std::memcpy(out + run.to, in + run.from, run.bytes);
  }
}

void rectify_frame(const FrameView& frame, const GridGeometry& geometry,
                   std::span<std::uint8_t, kCapturePixelDataBytes> pixels) {
  // A canonical row is copied from its frame row as runs, the same for
  // every row.
  RectifyRuns runs;
  rectify_runs(geometry, frame.width, runs);
  std::int32_t previous_row = -1;
  const std::uint8_t* previous_out = nullptr;
  for (std::int32_t y = 0; y < kCaptureHeight; ++y) {
    std::uint8_t* out =
        pixels.data() +
        static_cast<std::size_t>(kCaptureHeight - 1 - y) * kCaptureRowBytes;
    const std::int32_t row = mapped_row(geometry, y);
    if (row < 0 || row >= frame.height) {
      std::memset(out, 0, kCaptureRowBytes);
      continue;
    }
    // Canonical rows under the same frame row are the same row.
    if (row == previous_row) {
      // With ay = 0.2 and by = 0, canonical rows 0 to 4 map to frame row 0: the first is built
      // from the runs and the other four are copied from it.
      std::memcpy(out, previous_out, kCaptureRowBytes);
      continue;
    }
    rectify_row(runs, frame.pixel(0, row), out);
    previous_row = row;
    previous_out = out;
  }
}

bool grid_inside(const GridGeometry& g, std::int32_t width,
                 std::int32_t height) {
  // The slack is measured in mapped cells, so it grows with the scale: cells 20 pixels wide allow
  // 5 pixels past the edge.
  const double cell_w = g.ax * kCanonicalCellWidth;
  const double cell_h = g.ay * kCanonicalCellHeight;
  const double left = g.ax * kCanonicalGridLeft + g.bx;
  const double top = g.ay * kCanonicalGridTop + g.by;
  const double slack_x = kGridEdgeSlackCells * cell_w;
  const double slack_y = kGridEdgeSlackCells * cell_h;
  return left >= -slack_x && top >= -slack_y &&
         left + kGridColumns * cell_w <= width + slack_x &&
         top + kGridRows * cell_h <= height + slack_y;
}
