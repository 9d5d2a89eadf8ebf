#include "capture/alignment.h"

#include <algorithm>
#include <bit>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The pixels that a grid moved by up to kAlignmentReach can sample: rows
// kReachTop to kReachTop + kReachRows - 1 from the top, columns kReachLeft
// on. Each is judged once per capture by cell_values() into two bitmaps,
// valid and green, so that the offsets are tested on bits, the 65 values of
// dx of one dy at a time, instead of on pixels.
constexpr int kReachTop = kGridRowY.front() - kAlignmentReach;
constexpr int kReachRows = kGridRowY.back() + kAlignmentReach - kReachTop + 1;
constexpr int kReachLeft = kGridColumnX.front() - kAlignmentReach;
constexpr int kReachColumns =
    kGridColumnX.back() + kAlignmentReach - kReachLeft + 1;
constexpr int kReachWords = (kReachColumns + 63) / 64;
// One lane, a bit, for each dx from -kAlignmentReach to kAlignmentReach.
constexpr int kLanes = 2 * kAlignmentReach + 1;
static_assert(kLanes > 64 && kLanes <= 128, "the lanes fill two words");
static_assert(kReachTop >= 0 && kReachLeft >= 0 &&
                  kReachTop + kReachRows <= kCaptureHeight &&
                  kReachLeft + kReachColumns <= kCaptureWidth,
              "every grid moved within reach lies in the picture");

// The bits [lo, hi) of a word, |lo| and |hi| clamped to [0, 64].
std::uint64_t word_bits(int lo, int hi) {
  lo = lo < 0 ? 0 : lo > 64 ? 64 : lo;
  hi = hi < 0 ? 0 : hi > 64 ? 64 : hi;
  if (hi <= lo) return 0;
  const std::uint64_t below_hi =
      hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1;
  return below_hi & ~((std::uint64_t{1} << lo) - 1);
}

// A set of lanes: offsets dx, as bit dx + kAlignmentReach.
struct Lanes {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  bool any() const { return (low | high) != 0; }
  bool has(int lane) const {
    return ((lane < 64 ? low >> lane : high >> (lane - 64)) & 1u) != 0;
  }
  void set(int lane) {
    (lane < 64 ? low : high) |= std::uint64_t{1} << (lane & 63);
  }
  void remove(const Lanes& other) {
    low &= ~other.low;
    high &= ~other.high;
  }
  void add(const Lanes& other) {
    low |= other.low;
    high |= other.high;
  }
};

constexpr Lanes kAllLanes = {~std::uint64_t{0},
                             (std::uint64_t{1} << (kLanes - 64)) - 1};

// The lanes [lo, hi).
Lanes lane_range(int lo, int hi) {
  return {word_bits(lo, hi), word_bits(lo - 64, hi - 64) & kAllLanes.high};
}

// Bit i: pixel kReachLeft + i of a reached row. Two words of 0 follow the
// row's bits, so that kLanes bits from any bit of the row on can be read
// without a test.
using BitRow = std::array<std::uint64_t, kReachWords + 2>;

struct ReachBits {
  // The pixel is green or black.
  std::array<BitRow, kReachRows> valid;
  // The pixel is green, or invalid.
  std::array<BitRow, kReachRows> green;
};

// Packs what cell_values() gave for 64 pixels: bit i of |valid| for a
// valid value (kInvalidCell is the only negative one), of |green| for an
// odd one (1, and kInvalidCell).
void pack_values(const std::int8_t* values, std::uint64_t& valid,
                 std::uint64_t& green) {
  valid = green = 0;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16 * k));
    // Sign bits, then bit 0 of each byte moved to its sign bit.
    const auto negative = static_cast<std::uint64_t>(_mm_movemask_epi8(v));
    const auto odd =
        static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
    valid |= (~negative & 0xFFFF) << (16 * k);
    green |= odd << (16 * k);
  }
#else
  for (int k = 0; k < 8; ++k) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
      word |= std::uint64_t{static_cast<std::uint8_t>(values[8 * k + i])}
              << (8 * i);
    // Bit 0 of each of the eight bytes gathered into the low byte.
    const auto gather = [](std::uint64_t bits) {
      return (bits & 0x0101010101010101u) * 0x0102040810204080u >> 56;
    };
    valid |= gather(~word >> 7) << (8 * k);
    green |= gather(word) << (8 * k);
  }
#endif
}

void build_reach_bits(const std::uint8_t* pixels, ReachBits& bits) {
  std::array<std::int8_t, kReachWords * 64> values;
  values.fill(kInvalidCell);
  for (std::size_t r = 0; r < kReachRows; ++r) {
    const auto stored_row = static_cast<std::size_t>(
        kCaptureHeight - 1 - kReachTop - static_cast<int>(r));
    cell_values(pixels + stored_row * kCaptureRowBytes +
                    static_cast<std::size_t>(kReachLeft) * kPixelBytes,
                kReachColumns, values.data());
    bits.valid[r].fill(0);
    bits.green[r].fill(0);
    for (std::size_t w = 0; w < kReachWords; ++w)
      pack_values(values.data() + 64 * w, bits.valid[r][w], bits.green[r][w]);
  }
}

// The kLanes bits of |row| from bit |start| on.
Lanes lanes_at(const BitRow& row, int start) {
  const auto word = static_cast<std::size_t>(start >> 6);
  const int shift = start & 63;
  // w << 1 << (63 - shift) is w << (64 - shift), and 0 when shift is 0.
  return {row[word] >> shift | row[word + 1] << 1 << (63 - shift),
          (row[word + 1] >> shift | row[word + 2] << 1 << (63 - shift)) &
              kAllLanes.high};
}

// The bit, in a reached row, that grid column |column| samples in lane 0.
constexpr int column_start(int column) {
  return kGridColumnX[static_cast<std::size_t>(column)] - kAlignmentReach -
         kReachLeft;
}

// The grid columns sampled in grid row |row|.
constexpr int row_columns(int row) {
  return row <= kLastRow ? kGridColumns : kLastSampledRowCells;
}

// The reached row that grid row |row| samples, the grid moved down by |dy|.
std::size_t reach_row(int row, int dy) {
  return static_cast<std::size_t>(kGridRowY[static_cast<std::size_t>(row)] +
                                  dy - kReachTop);
}

// The first bit of |row| from |from| on that is |set|, or kReachColumns.
int next_bit(const BitRow& row, int from, bool set) {
  while (from < kReachColumns) {
    const auto w = static_cast<std::size_t>(from >> 6);
    const std::uint64_t word = (set ? row[w] : ~row[w]) & ~std::uint64_t{0}
                                                              << (from & 63);
    if (word != 0) {
      const int at = static_cast<int>(w) * 64 + std::countr_zero(word);
      return at < kReachColumns ? at : kReachColumns;
    }
    from = static_cast<int>(w + 1) * 64;
  }
  return kReachColumns;
}

// For each reached pixel row: the lanes under which the 40 cells of a full
// grid row, and the cells of the last sampled row, are all valid there.
struct RowMasks {
  std::array<Lanes, kReachRows> full;
  std::array<Lanes, kReachRows> last;
};

// Each run of invalid pixels removes, for every column that reaches it, the
// lanes that would sample it: a clean row has a run at each border and
// costs a few steps, a row of border or noise is empty after a few runs.
void row_masks(const ReachBits& bits, RowMasks& masks) {
  for (std::size_t r = 0; r < kReachRows; ++r) {
    Lanes full = kAllLanes, last = kAllLanes;
    const BitRow& valid = bits.valid[r];
    for (int start = next_bit(valid, 0, false);
         start < kReachColumns && (full.any() || last.any());) {
      const int end = next_bit(valid, start, true);
      for (int column = 0; column < kGridColumns; ++column) {
        const int first = column_start(column);
        if (first >= end) break;
        if (first + kLanes <= start) continue;
        const Lanes hit = lane_range(start - first, end - first);
        full.remove(hit);
        if (column < kLastSampledRowCells) last.remove(hit);
      }
      start = next_bit(valid, end, false);
    }
    masks.full[r] = full;
    masks.last[r] = last;
  }
}

// The lanes under which every sampled cell is valid, the grid moved down
// by |dy|.
Lanes all_valid_lanes(const RowMasks& masks, int dy) {
  Lanes all = kAllLanes;
  for (int row = 0; row <= kLastRow + 1; ++row) {
    const std::size_t r = reach_row(row, dy);
    const Lanes& lanes = row <= kLastRow ? masks.full[r] : masks.last[r];
    all.low &= lanes.low;
    all.high &= lanes.high;
  }
  return all;
}

// The lanes in which some sampled cell is green under |dy| but not under
// |dy| - 1, or the other way round.
Lanes changes_from_above(const ReachBits& bits, int dy) {
  Lanes changes;
  for (int row = 0; row <= kLastRow + 1; ++row) {
    const BitRow& now = bits.green[reach_row(row, dy)];
    const BitRow& above = bits.green[reach_row(row, dy - 1)];
    BitRow differ;
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < differ.size(); ++w)
      any |= differ[w] = now[w] ^ above[w];
    // Most pixel rows are the same as the one above: nothing to look at.
    if (any == 0) continue;
    for (int column = 0; column < row_columns(row); ++column)
      changes.add(lanes_at(differ, column_start(column)));
  }
  return changes;
}

// The lanes in which some sampled cell is green but not in the lane
// before, or the other way round; lane 0, which has none before it, too.
Lanes changes_from_left(const ReachBits& bits, int dy) {
  Lanes changes = {1, 0};
  for (int row = 0; row <= kLastRow + 1; ++row) {
    const BitRow& green = bits.green[reach_row(row, dy)];
    // Bit i: pixel i differs from pixel i - 1.
    BitRow differ;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < differ.size(); ++w) {
      differ[w] = green[w] ^ (green[w] << 1 | carry);
      carry = green[w] >> 63;
    }
    for (int column = 0; column < row_columns(row); ++column)
      changes.add(lanes_at(differ, column_start(column)));
  }
  return changes;
}

// Decodes the bytes [first, first + count) of the frame in |lane| under
// |dy|, every cell valid there, from the green bits.
void decode_lane_bytes(const ReachBits& bits, int lane, int dy,
                       std::size_t first, std::size_t count,
                       std::uint8_t* bytes) {
  constexpr int kRowBytes = kGridColumns / 8;
  for (std::size_t k = 0; k < count; ++k) {
    const int byte = static_cast<int>(first + k);
    const BitRow& green = bits.green[reach_row(byte / kRowBytes, dy)];
    const int column = byte % kRowBytes * 8;
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) {
      const int at = column_start(column + i) + lane;
      value = value << 1 |
              static_cast<unsigned>(
                  green[static_cast<std::size_t>(at >> 6)] >> (at & 63) & 1u);
    }
    bytes[k] = static_cast<std::uint8_t>(value);
  }
}

// decodes_moved() for a lane in which every cell is valid: the control
// block matches.
bool control_matches_at(const ReachBits& bits, int lane, int dy,
                        std::uint8_t frame_number) {
  ControlBlock control = {};
  decode_lane_bytes(bits, lane, dy, kPayloadBytes, kControlBytes,
                    control.data());
  if (!control_holds_frame(control, frame_number)) return false;
  std::array<std::uint8_t, kPayloadBytes> payload;
  decode_lane_bytes(bits, lane, dy, 0, kPayloadBytes, payload.data());
  return control_decodes(control, payload_sum(payload), frame_number);
}

// One entry per offset, row dy + kAlignmentReach, column dx +
// kAlignmentReach.
using OffsetMap = std::array<std::array<int, kLanes>, kLanes>;

// Everything one search works on.
struct SearchWork {
  ReachBits bits;
  RowMasks masks;
  // First whether the offset decodes (1) or not (0), then its distance.
  OffsetMap distance;
};

// Turns a map of 1 for an offset that decodes and 0 for one that fails into
// each offset's distance, counted in the largest square around it, to the
// nearest one that fails: 0 for a failing offset, 1 for a decoding one with
// a failing neighbour. The map's outside counts as failing. Two passes, the
// chessboard distance transform.
void distance_transform(OffsetMap& map) {
  const auto at = [&map](int y, int x) {
    return y < 0 || x < 0 || y >= kLanes || x >= kLanes
               ? 0
               : map[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  };
  for (int y = 0; y < kLanes; ++y)
    for (int x = 0; x < kLanes; ++x) {
      int& d = map[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (d == 0) continue;
      d = 1 + std::min({at(y - 1, x - 1), at(y - 1, x), at(y - 1, x + 1),
                        at(y, x - 1)});
    }
  for (int y = kLanes; y-- > 0;)
    for (int x = kLanes; x-- > 0;) {
      int& d = map[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (d == 0) continue;
      d = std::min(d, 1 + std::min({at(y + 1, x + 1), at(y + 1, x),
                                    at(y + 1, x - 1), at(y, x + 1)}));
    }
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
    if (cell_value(pixels + (offsets.edge[i] + shift)) == kInvalidCell)
      return false;

  // The control block next: a wrong frame number ends the test early.
  ControlBlock control = {};
  if (!decode_bytes(pixels, offsets, shift, kPayloadBytes, kControlBytes,
                    control.data()))
    return false;
  if (!control_holds_frame(control, frame_number)) return false;

  std::array<std::uint8_t, kPayloadBytes> payload;
  if (!decode_bytes(pixels, offsets, shift, 0, kPayloadBytes, payload.data()))
    return false;
  return control_decodes(control, payload_sum(payload), frame_number);
}

OffsetWindow search_alignment(const std::uint8_t* pixels,
                              std::uint8_t frame_number) {
  // About 70 KB: on the heap, for small thread stacks.
  std::unique_ptr<SearchWork> work(new SearchWork);
  build_reach_bits(pixels, work->bits);
  row_masks(work->bits, work->masks);

  OffsetWindow search;
  for (auto& row : work->distance) row.fill(0);
  Lanes valid_above, decoded_above;
  for (int dy = -kAlignmentReach; dy <= kAlignmentReach; ++dy) {
    const Lanes valid = all_valid_lanes(work->masks, dy);
    Lanes decoded;
    if (valid.any()) {
      // An offset whose cells are all valid and have the same bits as
      // those of its upper or left neighbour, itself all valid, decodes as
      // that neighbour: a clean capture needs one decode.
      const Lanes up =
          valid_above.any() ? changes_from_above(work->bits, dy) : kAllLanes;
      Lanes left;
      bool left_known = false;
      for (int lane = 0; lane < kLanes; ++lane) {
        if (!valid.has(lane)) continue;
        bool decodes;
        if (valid_above.has(lane) && !up.has(lane)) {
          decodes = decoded_above.has(lane);
        } else {
          if (!left_known && lane > 0 && valid.has(lane - 1)) {
            left = changes_from_left(work->bits, dy);
            left_known = true;
          }
          if (left_known && lane > 0 && valid.has(lane - 1) && !left.has(lane))
            decodes = decoded.has(lane - 1);
          else
            decodes = control_matches_at(work->bits, lane, dy, frame_number);
        }
        if (!decodes) continue;
        decoded.set(lane);
        work->distance[static_cast<std::size_t>(dy + kAlignmentReach)]
                      [static_cast<std::size_t>(lane)] = 1;
        add_decoding_offset(search, lane - kAlignmentReach, dy);
      }
    }
    valid_above = valid;
    decoded_above = decoded;
  }
  centre_window(search);
  if (search.decoding == 0) return search;
  distance_transform(work->distance);
  // Each offset's distance to the nearest that fails, less one.
  const OffsetMap& distance = work->distance;
  choose_best_offset(search, kAlignmentReach, [&distance](int dx, int dy) {
    return distance[static_cast<std::size_t>(dy + kAlignmentReach)]
                   [static_cast<std::size_t>(dx + kAlignmentReach)] -
           1;
  });
  return search;
}
