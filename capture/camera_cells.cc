#include "capture/camera_cells.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "capture/grid_geometry.h"
#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

namespace {

// The two populations are looked for among the cells this many columns and
// rows each way; where those show no two, among twice as many, then all.
constexpr int kNearColumns = 4;
constexpr int kNearRows = 3;
// A split of the cells around one is its own only with this many cells on
// each side and a gap of at least this share of the whole screen's.
constexpr int kLeastSide = 3;
constexpr double kLeastLocalGap = 0.5;
// The whole screen's populations at least this many levels of greenness
// apart: a flat or noisy area shows none.
constexpr double kLeastGap = 12;
// Steps of the two-means split.
constexpr int kSplitSteps = 6;

// The painted classes, as the judging rule sees them.
const std::uint8_t kGreenPixel[3] = {0, 255, 0};
const std::uint8_t kBlackPixel[3] = {0, 0, 0};
const std::uint8_t kInvalidPixel[3] = {255, 0, 255};

// Two populations of some cells' greenness: the threshold, the means and
// the mean brightness of each.
struct Split {
  double threshold = 0;
  double low = 0, high = 0;
  double low_light = 0, high_light = 0;
  int low_count = 0, high_count = 0;
};

template <typename Each>
Split two_means(double start, const Each& each) {
  Split s;
  s.threshold = start;
  for (int step = 0; step < kSplitSteps; ++step) {
    double sums[2] = {0, 0}, lights[2] = {0, 0};
    int counts[2] = {0, 0};
    each([&](double g, double light) {
      const int k = g > s.threshold ? 1 : 0;
      sums[k] += g;
      lights[k] += light;
      ++counts[k];
    });
    s.low_count = counts[0];
    s.high_count = counts[1];
    if (counts[0] == 0 || counts[1] == 0) return s;
    s.low = sums[0] / counts[0];
    s.high = sums[1] / counts[1];
    s.low_light = lights[0] / counts[0];
    s.high_light = lights[1] / counts[1];
    s.threshold = (s.low + s.high) / 2;
  }
  return s;
}

// Each sampled cell's greenness and brightness, averaged over its middle.
struct CellLight {
  std::array<float, kSampledCells> greenness;
  std::array<float, kSampledCells> brightness;
};

bool measure_cells(const FrameView& frame, const CameraMap& map,
                   CellLight& light) {
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const double column = static_cast<double>(cell % kGridColumns);
    const double row = static_cast<double>(cell / kGridColumns);
    // The cell's centre and a step of kCameraCellBox along each axis,
    // mapped; over a fifth of a cell the map is as good as straight.
    MapPoint centre, across, down;
    if (!map_point(map, cell_point(column, row), centre) ||
        !map_point(map, cell_point(column, row, kCameraCellBox, 0), across) ||
        !map_point(map, cell_point(column, row, 0, kCameraCellBox), down))
      return false;
    const double ax = across.x - centre.x, ay = across.y - centre.y;
    const double dx = down.x - centre.x, dy = down.y - centre.y;
    int g = 0, b = 0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        const MapPoint seen{centre.x + i * ax + j * dx,
                            centre.y + i * ay + j * dy};
        std::int32_t x = 0, y = 0;
        if (!picture_pixel(seen, frame.width, frame.height, x, y)) return false;
        const std::uint8_t* p = frame.pixel(x, y);
        g += p[1] - std::max(p[0], p[2]);
        b += std::max({p[0], p[1], p[2]});
      }
    light.greenness[cell] = static_cast<float>(g) / 9;
    light.brightness[cell] = static_cast<float>(b) / 9;
  }
  return true;
}

// The split of the cells within |dc| columns and |dr| rows of |cell|.
Split split_near(const CellLight& light, std::size_t cell, int dc, int dr,
                 double start) {
  const int c0 = static_cast<int>(cell % kGridColumns);
  const int r0 = static_cast<int>(cell / kGridColumns);
  return two_means(start, [&](const auto& take) {
    for (int r = std::max(0, r0 - dr); r <= std::min(kGridRows - 1, r0 + dr);
         ++r)
      for (int c = std::max(0, c0 - dc);
           c <= std::min(kGridColumns - 1, c0 + dc); ++c) {
        const auto k = static_cast<std::size_t>(r * kGridColumns + c);
        if (k >= kSampledCells) continue;
        take(light.greenness[k], light.brightness[k]);
      }
  });
}

bool own_split(const Split& s, const Split& whole) {
  return s.low_count >= kLeastSide && s.high_count >= kLeastSide &&
         s.high - s.low >= kLeastLocalGap * (whole.high - whole.low);
}

// Classes the measured cells into |cells|.
void class_cells(const CellLight& light, CameraCells& cells) {
  const Split whole = two_means(0, [&](const auto& take) {
    for (std::size_t k = 0; k < kSampledCells; ++k)
      take(light.greenness[k], light.brightness[k]);
  });
  const bool populated = whole.low_count > 0 && whole.high_count > 0 &&
                         whole.high - whole.low >= kLeastGap;
  CellPixels pixels;
  cells.least_margin = 0;
  cells.least_margin_cell = -1;
  for (std::size_t k = 0; k < kSampledCells; ++k) {
    const std::uint8_t* paint = kInvalidPixel;
    double margin = 0;
    if (populated) {
      Split s = split_near(light, k, kNearColumns, kNearRows, whole.threshold);
      if (!own_split(s, whole))
        s = split_near(light, k, 2 * kNearColumns, 2 * kNearRows,
                       whole.threshold);
      if (!own_split(s, whole)) s = whole;
      const double half = (s.high - s.low) / 2;
      cells.threshold[k] = static_cast<float>(s.threshold);
      cells.half_gap[k] = static_cast<float>(half);
      cells.light[k] = static_cast<float>((s.low_light + s.high_light) / 2);
      margin = (light.greenness[k] - s.threshold) / half;
      const bool dark = light.brightness[k] <= cells.light[k];
      if (margin >= kLeastClassMargin)
        paint = kGreenPixel;
      else if (margin <= -kLeastClassMargin && dark)
        paint = kBlackPixel;
    }
    pixels[k] = paint;
    const double m = std::abs(margin);
    if (cells.least_margin_cell < 0 || m < cells.least_margin) {
      cells.least_margin = m;
      cells.least_margin_cell = static_cast<int>(k);
    }
  }
  judge_frame(pixels, cells.judgement);
  for (std::size_t k = 0; k < kSampledCells; ++k)
    cells.values[k] =
        static_cast<std::int8_t>(!cells.judgement.cells[k].valid
                                     ? -1
                                     : (cells.judgement.cells[k].bit ? 1 : 0));
}

void fixed_values(CameraCells& cells) {
  for (std::size_t k = 0; k < kSampledCells; ++k)
    cells.values[k] =
        static_cast<std::int8_t>(!cells.judgement.cells[k].valid
                                     ? -1
                                     : (cells.judgement.cells[k].bit ? 1 : 0));
  cells.least_margin = cells.judgement.least_margin / 255.0;
  cells.least_margin_cell = cells.judgement.least_margin_cell;
}

}  // namespace

MapPoint cell_point(double column, double row, double du, double dv) {
  return {kCanonicalGridLeft + (column + 0.5 + du) * kCanonicalCellWidth,
          kCanonicalGridTop + (row + 0.5 + dv) * kCanonicalCellHeight};
}

bool class_cells_at(const FrameView& frame, const CameraMap& map,
                    CameraCells& cells) {
  cells = CameraCells{};
  cells.rule = CellRule::kClasses;
  CellLight light;
  if (!measure_cells(frame, map, light)) return false;
  cells.inside = true;
  class_cells(light, cells);
  return true;
}

bool read_camera_cells(const FrameView& frame, const CameraMap& map,
                       std::uint8_t frame_number, CameraCells& cells) {
  cells = CameraCells{};
  CellPixels pixels;
  if (!camera_cell_pixels(frame, map, pixels)) return false;
  cells.inside = true;
  judge_frame(pixels, cells.judgement);
  if (cells.judgement.decodes(frame_number)) {
    cells.rule = CellRule::kFixed;
    fixed_values(cells);
    return true;
  }
  return class_cells_at(frame, map, cells);
}

bool camera_reads_same(const FrameView& frame, const CameraMap& map,
                       const CameraCells& reference) {
  if (reference.rule == CellRule::kFixed) {
    // Cell by cell, up to the first that reads otherwise: most maps tried
    // about a decode's edge differ early.
    for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
      std::int32_t px = 0, py = 0;
      if (!map_pixel(map, kGridColumnX[cell % kGridColumns],
                     kGridRowY[cell / kGridColumns], frame.width, frame.height,
                     px, py))
        return false;
      static_assert(kInvalidCell == -1, "an invalid cell's value");
      if (cell_value(frame.pixel(px, py)) != reference.values[cell])
        return false;
    }
    return true;
  }
  CellLight light;
  if (!measure_cells(frame, map, light)) return false;
  for (std::size_t k = 0; k < kSampledCells; ++k) {
    const double half = reference.half_gap[k];
    if (!(half > 0)) return false;
    const double margin = (light.greenness[k] - reference.threshold[k]) / half;
    const int value = margin >= kLeastClassMargin ? 1
                      : margin <= -kLeastClassMargin &&
                              light.brightness[k] <= reference.light[k]
                          ? 0
                          : -1;
    if (value != reference.values[k]) return false;
  }
  return true;
}
