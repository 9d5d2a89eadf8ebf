#include "pick/bmp_grid.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "media/image_file.h"
#include "pick/platform.h"

namespace {

// Bytes of stored rows read at a time for a rectified capture, at most.
constexpr std::size_t kRowRunBytes = 256 * 1024;
// Rows between two that a rectified capture needs are read through, rather
// than sought past, while they are at most this many bytes: a seek and a
// read cost more than copying that much from the page cache.
constexpr std::size_t kRowGapBytes = 16 * 1024;

// The file stays open for reading its pixels; closed on every path.
using OpenFile = ReadOnlyFile;

// Opens |name| and probes it; |open| keeps the file for reading pixels.
BmpProbe open_bmp(const std::string& name, OpenFile& open) {
  BmpProbe probe;
  if (!open_read_only(name, open)) {
    probe.reason = std::generic_category().message(errno);
    return probe;
  }
  std::uint64_t length = 0;
  if (!open_file_length(open, length)) {
    probe.reason = std::generic_category().message(errno);
    return probe;
  }
  probe.opened = true;
  probe.file_bytes = length;
  std::uint8_t header[kBmpLongestHeaderBytes];
  const std::size_t got = static_cast<std::size_t>(
      std::min<std::uint64_t>(sizeof header, probe.file_bytes));
  if (!read_at(open, 0, header, got)) {
    probe.kind = BmpHeaderKind::kRefused;
    return probe;
  }
  return probe_bmp_header(header, got, length);
}

// Reads |count| pixels of stored row |stored| from column |first| on, as
// blue, green, red into |into|.
bool read_pixels(const OpenFile& file, const BmpLayout& layout,
                 std::int32_t stored, std::int32_t first, std::int32_t count,
                 std::uint8_t* into, std::vector<std::uint8_t>& scratch) {
  const std::uint64_t offset =
      layout.data_offset +
      std::uint64_t{layout.row_bytes} * static_cast<std::uint64_t>(stored) +
      std::uint64_t{layout.pixel_bytes} * static_cast<std::uint64_t>(first);
  const std::size_t bytes =
      static_cast<std::size_t>(count) * std::size_t{layout.pixel_bytes};
  if (layout.pixel_bytes == 3) return read_at(file, offset, into, bytes);
  scratch.resize(bytes);
  if (!read_at(file, offset, scratch.data(), bytes)) return false;
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint8_t* from = scratch.data() + static_cast<std::size_t>(x) * 4;
    std::uint8_t* to = into + static_cast<std::size_t>(x) * 3;
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
  return true;
}

std::int32_t stored_row(const BmpLayout& layout, std::int32_t y) {
  return layout.top_down ? y : layout.height - 1 - y;
}

bool usable(const BmpProbe& probe, std::string& reason) {
  if (!probe.opened || !probe.whole) {
    reason = probe.reason;
    return false;
  }
  return true;
}

}  // namespace

BmpProbe probe_bmp_header(const std::uint8_t* header, std::size_t got,
                          std::uint64_t file_bytes) {
  BmpProbe probe;
  probe.opened = true;
  probe.file_bytes = file_bytes;
  probe.kind = bmp_header_kind(header, got, probe.layout);
  if (probe.kind != BmpHeaderKind::kPlain) return probe;
  probe.whole = probe.file_bytes >= probe.layout.needed_bytes;
  if (!probe.whole)
    probe.reason = "cut short: " + std::to_string(probe.file_bytes) +
                   " bytes of " + std::to_string(probe.layout.needed_bytes);
  return probe;
}

BmpProbe probe_bmp(const std::string& name) {
  OpenFile open;
  return open_bmp(name, open);
}

bool bmp_grid_cells(const std::string& name, const GridGeometry& geometry,
                    BmpGridRows& rows, CellPixels& cells, std::string& reason) {
  OpenFile open;
  const BmpProbe probe = open_bmp(name, open);
  if (!usable(probe, reason)) return false;
  const BmpLayout& layout = probe.layout;
  // The same sample pixels and edge checks as geometry_cell_pixels().
  MappedGrid mapped;
  FrameEdge cut = FrameEdge::kNone;
  if (!map_grid(geometry, layout.width, layout.height, mapped, cut)) {
    reason = "grid outside the picture";
    return false;
  }
  const auto& columns = mapped.columns;
  const auto& grid_rows = mapped.rows;
  const std::size_t last_row = kLastSampledGridRow;
  const auto [first, last] =
      std::minmax_element(columns.begin(), columns.end());
  const std::size_t row_stride = static_cast<std::size_t>(layout.width) * 3;
  rows.resize((last_row + 1) * row_stride);
  std::vector<std::uint8_t> scratch;
  // Bottom-up files hold the last grid row first: read in file order.
  for (std::size_t k = 0; k <= last_row; ++k) {
    const std::size_t r = layout.top_down ? k : last_row - k;
    std::uint8_t* into =
        rows.data() + r * row_stride + static_cast<std::size_t>(*first) * 3;
    if (!read_pixels(open, layout, stored_row(layout, grid_rows[r]), *first,
                     *last - *first + 1, into, scratch)) {
      reason = "cannot be read";
      return false;
    }
  }
  for (std::size_t cell = 0; cell < kSampledCells; ++cell)
    cells[cell] = rows.data() + cell / kGridColumns * row_stride +
                  static_cast<std::size_t>(columns[cell % kGridColumns]) * 3;
  return true;
}

bool read_plain_bmp(const std::string& name, Frame& frame,
                    std::string& reason) {
  // The layout is checked here, so that a file cut short says by how much;
  // the image reader reads its rows straight into the frame.
  const BmpProbe probe = probe_bmp(name);
  ImageRead image;
  if (usable(probe, reason) && read_image_file(name, frame, image)) {
    if (frame.width == probe.layout.width &&
        frame.height == probe.layout.height)
      return true;
    reason = "changed while it was read";
  } else if (reason.empty()) {
    reason = image.reason.empty() ? "cannot be read" : image.reason;
  }
  frame = Frame{};
  return false;
}

bool rectify_plain_bmp(const std::string& name, const GridGeometry& geometry,
                       std::span<std::uint8_t, kCapturePixelDataBytes> pixels,
                       std::string& reason) {
  OpenFile open;
  const BmpProbe probe = open_bmp(name, open);
  if (!usable(probe, reason)) return false;
  const BmpLayout& layout = probe.layout;
  RectifyRuns runs;
  rectify_runs(geometry, layout.width, runs);
  const auto out_row = [&](std::int32_t y) {
    return pixels.data() +
           static_cast<std::size_t>(kCaptureHeight - 1 - y) * kCaptureRowBytes;
  };
  // The canonical rows whose frame row lies in the picture, in the order
  // the file stores their frame rows; the others are black.
  struct Wanted {
    std::int32_t stored = 0;
    std::int32_t y = 0;
  };
  std::array<Wanted, kCaptureHeight> wanted;
  std::size_t count = 0;
  for (std::int32_t y = 0; y < kCaptureHeight; ++y) {
    const std::int32_t row = mapped_row(geometry, y);
    if (row < 0 || row >= layout.height)
      std::memset(out_row(y), 0, kCaptureRowBytes);
    else
      wanted[count++] = {stored_row(layout, row), y};
  }
  std::sort(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(count),
            [](const Wanted& a, const Wanted& b) {
              return a.stored != b.stored ? a.stored < b.stored : a.y < b.y;
            });
  const std::size_t run_rows =
      std::max<std::size_t>(1, kRowRunBytes / layout.row_bytes);
  const std::size_t gap_rows = kRowGapBytes / layout.row_bytes;
  std::vector<std::uint8_t> run(run_rows * layout.row_bytes);
  std::vector<std::uint8_t> converted(static_cast<std::size_t>(layout.width) *
                                      3);
  std::int32_t run_first = 0, run_end = 0;  // stored rows held in |run|
  const std::uint8_t* previous_out = nullptr;
  std::int32_t previous_stored = -1;
  for (std::size_t k = 0; k < count; ++k) {
    const Wanted& w = wanted[k];
    std::uint8_t* out = out_row(w.y);
    // Canonical rows under the same frame row are the same row.
    if (w.stored == previous_stored) {
      std::memcpy(out, previous_out, kCaptureRowBytes);
      continue;
    }
    if (w.stored < run_first || w.stored >= run_end) {
      // The next run: this row and the rows wanted after it, while they
      // are near enough and the run has room.
      run_first = w.stored;
      run_end = w.stored + 1;
      for (std::size_t n = k + 1; n < count; ++n) {
        const std::int32_t next = wanted[n].stored;
        if (next < run_end) continue;
        if (static_cast<std::size_t>(next - run_first) >= run_rows ||
            static_cast<std::size_t>(next - run_end) > gap_rows)
          break;
        run_end = next + 1;
      }
      const std::size_t bytes =
          static_cast<std::size_t>(run_end - run_first) * layout.row_bytes;
      const std::uint64_t offset =
          layout.data_offset + std::uint64_t{layout.row_bytes} *
                                   static_cast<std::uint64_t>(run_first);
      if (!read_at(open, offset, run.data(), bytes)) {
        reason = "cannot be read";
        return false;
      }
    }
    const std::uint8_t* in =
        run.data() +
        static_cast<std::size_t>(w.stored - run_first) * layout.row_bytes;
    if (layout.pixel_bytes != 3) {
      for (std::int32_t x = 0; x < layout.width; ++x) {
        const std::uint8_t* from = in + static_cast<std::size_t>(x) * 4;
        std::uint8_t* to = converted.data() + static_cast<std::size_t>(x) * 3;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
      in = converted.data();
    }
    rectify_row(runs, in, out);
    previous_stored = w.stored;
    previous_out = out;
  }
  return true;
}
