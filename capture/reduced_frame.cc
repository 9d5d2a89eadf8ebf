#include "capture/reduced_frame.h"

#include <algorithm>

bool reduce_frame(const FrameView& frame, std::int32_t most_long_side,
                  ReducedFrame& reduced) {
  reduced = ReducedFrame{};
  if (frame.width < 1 || frame.height < 1 || most_long_side < 1) return false;
  const std::int64_t long_side = std::max(frame.width, frame.height);
  // At most the long side's next power of two, under 2^31.
  std::int32_t factor = 1;
  int shift = 0;
  while ((long_side + factor - 1) / factor > most_long_side &&
         factor < (std::int32_t{1} << 30)) {
    factor *= 2;
    ++shift;
  }
  if (factor == 1) {
    reduced.width = frame.width;
    reduced.height = frame.height;
    reduced.full = frame;
    return true;
  }
  reduced.factor = factor;
  reduced.width = (frame.width + factor - 1) / factor;
  reduced.height = (frame.height + factor - 1) / factor;
  const auto columns = static_cast<std::size_t>(reduced.width);
  reduced.bgr.resize(columns * static_cast<std::size_t>(reduced.height) * 3);
  // Each band of |factor| full rows is summed column by column, then each
  // box's sums divided by the pixels it covers. A sum reaches at most 255
  // times the pixels of a box: 64 bits hold it for any factor.
  std::vector<std::uint64_t> sums(columns * 3);
  for (std::int32_t j = 0; j < reduced.height; ++j) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::int32_t first_row = j * factor;
    const std::int32_t rows = std::min(factor, frame.height - first_row);
    for (std::int32_t y = first_row; y < first_row + rows; ++y) {
      const std::uint8_t* p = frame.pixel(0, y);
      for (std::int32_t x = 0; x < frame.width; ++x, p += 3) {
        std::uint64_t* s =
            sums.data() + static_cast<std::size_t>(x >> shift) * 3;
        s[0] += p[0];
        s[1] += p[1];
        s[2] += p[2];
      }
    }
    std::uint8_t* out =
        reduced.bgr.data() + static_cast<std::size_t>(j) * columns * 3;
    for (std::size_t i = 0; i < columns; ++i) {
      const std::int32_t first_column = static_cast<std::int32_t>(i) * factor;
      const auto count = static_cast<std::uint64_t>(
                             std::min(factor, frame.width - first_column)) *
                         static_cast<std::uint64_t>(rows);
      for (std::size_t c = 0; c < 3; ++c)
        out[i * 3 + c] =
            static_cast<std::uint8_t>((sums[i * 3 + c] + count / 2) / count);
    }
  }
  return true;
}

GridGeometry full_geometry(const GridGeometry& geometry, int factor) {
  const double f = factor;
  return GridGeometry{geometry.ax * f, geometry.bx * f, geometry.ay * f,
                      geometry.by * f};
}
