#include "capture/alignment.h"

#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

namespace {

constexpr int kLastRow = static_cast<int>(kSampledCells) / kGridColumns - 1;
constexpr int kLastSampledRowCells =
    static_cast<int>(kSampledCells) % kGridColumns;

void add_edge(CellOffsets& offsets, int cell) {
  const std::ptrdiff_t at = offsets.cell[static_cast<std::size_t>(cell)];
  for (std::size_t i = 0; i < offsets.edge_count; ++i)
    if (offsets.edge[i] == at) return;
  offsets.edge[offsets.edge_count++] = at;
}

// Decodes the bytes [first, first + count) of the frame, with the grid
// moved by |shift|, into |bytes|; false at an invalid cell. One flat loop,
// with invalid cells gathered and checked once a byte, since this runs for
// every cell of every offset that decodes.
bool decode_bytes(const std::uint8_t* pixels, const CellOffsets& offsets,
                  std::ptrdiff_t shift, std::size_t first, std::size_t count,
                  std::uint8_t* bytes) {
  const std::ptrdiff_t* cell = offsets.cell.data() + first * 8;
  for (std::size_t k = 0; k < count; ++k, cell += 8) {
    int invalid = 0;
    unsigned value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const int v = cell_value(pixels + (cell[i] + shift));
      invalid |= v;
      value = value << 1 | static_cast<unsigned>(v & 1);
    }
    if (invalid < 0) return false;
    bytes[k] = static_cast<std::uint8_t>(value);
  }
  return true;
}

}  // namespace

CellOffsets cell_offsets() {
  const SamplingGrid grid = sampling_grid();
  CellOffsets offsets;
  for (std::size_t cell = 0; cell < kSampledCells; ++cell)
    offsets.cell[cell] = static_cast<std::ptrdiff_t>(pixel_offset(grid[cell]));
  const int last = static_cast<int>(kSampledCells) - 1;
  add_edge(offsets, 0);
  add_edge(offsets, kGridColumns - 1);
  add_edge(offsets, last - kLastSampledRowCells + 1);
  add_edge(offsets, last);
  add_edge(offsets, kLastRow * kGridColumns + kGridColumns - 1);
  for (int column = 0; column < kGridColumns; ++column)
    add_edge(offsets, column);
  for (int row = 0; row <= kLastRow + 1; ++row)
    add_edge(offsets, row * kGridColumns);
  for (int row = 0; row <= kLastRow; ++row)
    add_edge(offsets, row * kGridColumns + kGridColumns - 1);
  for (int column = 0; column < kLastSampledRowCells; ++column)
    add_edge(offsets, (kLastRow + 1) * kGridColumns + column);
  return offsets;
}

std::ptrdiff_t grid_shift(int dx, int dy) {
  // Rows are stored bottom-up: moving down is moving back in the data.
  return std::ptrdiff_t{dx} * static_cast<std::ptrdiff_t>(kPixelBytes) -
         std::ptrdiff_t{dy} * static_cast<std::ptrdiff_t>(kCaptureRowBytes);
}

bool moved_grid_fits(int dx, int dy) {
  return kGridColumnX.front() + dx >= 0 &&
         kGridColumnX.back() + dx < kCaptureWidth &&
         kGridRowY.front() + dy >= 0 && kGridRowY.back() + dy < kCaptureHeight;
}

bool decodes_moved(const std::uint8_t* pixels, const CellOffsets& offsets,
                   int dx, int dy, std::uint8_t frame_number) {
  if (!moved_grid_fits(dx, dy)) return false;
  const std::ptrdiff_t shift = grid_shift(dx, dy);
  for (std::size_t i = 0; i < offsets.edge_count; ++i)
    if (cell_value(pixels + (offsets.edge[i] + shift)) == kInvalidCell) return false;

  // The control block next: a wrong frame number ends the test early.
  ControlBlock control = {};
  if (!decode_bytes(pixels, offsets, shift, kPayloadBytes, kControlBytes,
                    control.data()))
    return false;
  const std::uint8_t wanted = frame_number != 0 ? frame_number : control[2];
  if (wanted == 0 || control[2] != wanted) return false;

  std::array<std::uint8_t, kPayloadBytes> payload;
  if (!decode_bytes(pixels, offsets, shift, 0, kPayloadBytes, payload.data()))
    return false;
  return control_block_matches(payload_sum(payload), control, wanted);
}

int AlignmentSearch::rest_inset() const {
  int inset = -left;
  if (right < inset) inset = right;
  if (-top < inset) inset = -top;
  if (bottom < inset) inset = bottom;
  return inset;
}

AlignmentSearch search_alignment(const std::uint8_t* pixels,
                                 const CellOffsets& offsets,
                                 std::uint8_t frame_number) {
  AlignmentSearch search;
  for (int dy = -kAlignmentReach; dy <= kAlignmentReach; ++dy) {
    for (int dx = -kAlignmentReach; dx <= kAlignmentReach; ++dx) {
      if (!decodes_moved(pixels, offsets, dx, dy, frame_number)) continue;
      if (search.decoding++ == 0) {
        search.left = search.right = dx;
        search.top = search.bottom = dy;
      }
      if (dx < search.left) search.left = dx;
      if (dx > search.right) search.right = dx;
      if (dy < search.top) search.top = dy;
      if (dy > search.bottom) search.bottom = dy;
      if (dx == 0 && dy == 0) search.at_rest = true;
    }
  }
  // Rounded down, also for negative sums.
  const auto centre = [](int low, int high) {
    const int sum = low + high;
    return sum >= 0 ? sum / 2 : -((1 - sum) / 2);
  };
  search.centre_dx = centre(search.left, search.right);
  search.centre_dy = centre(search.top, search.bottom);
  return search;
}
