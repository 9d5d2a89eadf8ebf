#include "capture/cell_classes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "capture/frame_judge.h"
#include "capture/pixel_colour.h"
#include "capture/sampling_grid.h"

namespace {

// Blocks are about a twelfth of the picture's shorter side, a few cells of
// a screen that fills a good part of it, and never under this many pixels.
constexpr std::int32_t kLeastBlock = 24;
constexpr std::int32_t kBlocksAcrossShortSide = 12;
// A block must have at least this share of its samples in each population.
constexpr double kLeastPopulationShare = 0.08;
// A block without two populations of its own takes its neighbours' over
// this many passes (a run of black cells, a corner of border), and stays
// unknown beyond: the room far from the screen classes nothing.
constexpr int kFillPasses = 3;
// Greenness runs from -255 to 255.
constexpr int kGreennessLevels = 511;
constexpr int kGreennessOffset = 255;

// The painted classes.
constexpr std::array<std::uint8_t, 3> kPaintGreen = {0, 255, 0};
constexpr std::array<std::uint8_t, 3> kPaintBlack = {0, 0, 0};
constexpr std::array<std::uint8_t, 3> kPaintInvalid = {255, 0, 255};

// How much green exceeds the larger of red and blue, 0 when it does not: a
// border or poster redder than black is no nearer green than black is, and
// must not become a population of its own.
inline int greenness_of(const std::uint8_t* pixel) {
  return std::max(
      0, static_cast<int>(pixel[1]) - std::max<int>(pixel[0], pixel[2]));
}

// The brightest of the three components.
inline int brightness_of(const std::uint8_t* pixel) {
  return std::max<int>({pixel[0], pixel[1], pixel[2]});
}

// The box average of |measure| at every pixel: rows summed, then columns,
// over the part of the box inside the picture.
template <typename Measure>
void box_average(const FrameView& frame, Measure measure,
                 std::vector<std::int16_t>& out) {
  const auto w = static_cast<std::size_t>(frame.width);
  const auto h = static_cast<std::size_t>(frame.height);
  const int r = kClassBoxRadius;
  std::vector<std::int32_t> across(w * h);
  std::vector<int> row(w);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* p = frame.pixel(0, static_cast<std::int32_t>(y));
    for (std::size_t x = 0; x < w; ++x) row[x] = measure(p + 3 * x);
    int sum = 0;
    const int wi = static_cast<int>(w);
    for (int x = 0; x < std::min(r, wi); ++x)
      sum += row[static_cast<std::size_t>(x)];
    for (int x = 0; x < wi; ++x) {
      if (x + r < wi) sum += row[static_cast<std::size_t>(x + r)];
      if (x - r - 1 >= 0) sum -= row[static_cast<std::size_t>(x - r - 1)];
      across[y * w + static_cast<std::size_t>(x)] = sum;
    }
  }
  out.assign(w * h, 0);
  const int hi = static_cast<int>(h);
  const int wi = static_cast<int>(w);
  std::vector<std::int32_t> sums(w, 0);
  for (int y = 0; y < std::min(r, hi); ++y)
    for (std::size_t x = 0; x < w; ++x)
      sums[x] += across[static_cast<std::size_t>(y) * w + x];
  for (int y = 0; y < hi; ++y) {
    if (y + r < hi)
      for (std::size_t x = 0; x < w; ++x)
        sums[x] += across[static_cast<std::size_t>(y + r) * w + x];
    if (y - r - 1 >= 0)
      for (std::size_t x = 0; x < w; ++x)
        sums[x] -= across[static_cast<std::size_t>(y - r - 1) * w + x];
    const int ny = std::min(y + r, hi - 1) - std::max(y - r, 0) + 1;
    for (int x = 0; x < wi; ++x) {
      const int nx = std::min(x + r, wi - 1) - std::max(x - r, 0) + 1;
      const auto at =
          static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
      const int n = nx * ny;
      const int sum = sums[static_cast<std::size_t>(x)];
      out[at] = static_cast<std::int16_t>(sum >= 0 ? (sum + n / 2) / n
                                                   : -((n / 2 - sum) / n));
    }
  }
}

// The two populations of one block's greenness, split where Otsu's method
// splits its histogram; false when they are not clearly two.
bool two_populations(const std::array<int, kGreennessLevels>& histogram,
                     float& black, float& green, int& split) {
  double n = 0, total = 0;
  for (int i = 0; i < kGreennessLevels; ++i) {
    n += histogram[static_cast<std::size_t>(i)];
    total += static_cast<double>(i) * histogram[static_cast<std::size_t>(i)];
  }
  if (n == 0) return false;
  double best = -1, n0 = 0, s0 = 0;
  split = -1;
  for (int i = 0; i < kGreennessLevels - 1; ++i) {
    n0 += histogram[static_cast<std::size_t>(i)];
    s0 += static_cast<double>(i) * histogram[static_cast<std::size_t>(i)];
    const double n1 = n - n0;
    if (n0 == 0 || n1 == 0) continue;
    const double m0 = s0 / n0, m1 = (total - s0) / n1;
    const double between = n0 * n1 * (m1 - m0) * (m1 - m0);
    if (between > best) {
      best = between;
      split = i;
    }
  }
  if (split < 0) return false;
  double c[2] = {0, 0}, s[2] = {0, 0}, q[2] = {0, 0};
  for (int i = 0; i < kGreennessLevels; ++i) {
    const std::size_t k = i <= split ? 0 : 1;
    const double v = histogram[static_cast<std::size_t>(i)];
    c[k] += v;
    s[k] += v * i;
    q[k] += v * i * i;
  }
  if (c[0] < kLeastPopulationShare * n || c[1] < kLeastPopulationShare * n)
    return false;
  const double m0 = s[0] / c[0], m1 = s[1] / c[1];
  const double sd0 = std::sqrt(std::max(0.0, q[0] / c[0] - m0 * m0));
  const double sd1 = std::sqrt(std::max(0.0, q[1] / c[1] - m1 * m1));
  if (m1 - m0 < kLeastClassGap || m1 - m0 < kLeastClassSeparation * (sd0 + sd1))
    return false;
  black = static_cast<float>(m0 - kGreennessOffset);
  green = static_cast<float>(m1 - kGreennessOffset);
  split -= kGreennessOffset;
  return true;
}

// The mean colours of a block's two populations, split at greenness
// |split|: whether they pass scantape's rule by kFragileMargin (green high,
// red and blue low in the greener; green low in the other, which holds
// the border too, neither green nor black, whatever its red and blue),
// and each population's mean brightness.
bool population_colours(const FrameView& frame, const CellClasses& c,
                        std::int32_t bx, std::int32_t by, int split,
                        float& black_light, float& green_light) {
  double sums[2][3] = {{0, 0, 0}, {0, 0, 0}};
  double light[2] = {0, 0};
  double counts[2] = {0, 0};
  const std::int32_t x1 = std::min(c.width, (bx + 1) * c.block);
  const std::int32_t y1 = std::min(c.height, (by + 1) * c.block);
  for (std::int32_t y = by * c.block; y < y1; y += 2)
    for (std::int32_t x = bx * c.block; x < x1; x += 2) {
      const std::size_t at =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
          static_cast<std::size_t>(x);
      const std::size_t k = c.greenness[at] <= split ? 0 : 1;
      const std::uint8_t* p = frame.pixel(x, y);
      for (std::size_t i = 0; i < 3; ++i) sums[k][i] += p[i];
      light[k] += c.brightness[at];
      ++counts[k];
    }
  const double low = kComponentHigh - kFragileMargin;
  const double high = kComponentHigh + kFragileMargin;
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < 3; ++i) sums[k][i] /= counts[k];
  black_light = static_cast<float>(light[0] / counts[0]);
  green_light = static_cast<float>(light[1] / counts[1]);
  return sums[0][1] < low && sums[1][0] < low && sums[1][1] >= high &&
         sums[1][2] < low;
}

// Each block's two populations, where it shows them.
void block_populations(const FrameView& frame, CellClasses& c) {
  const std::size_t blocks =
      static_cast<std::size_t>(c.columns) * static_cast<std::size_t>(c.rows);
  c.black.assign(blocks, 0);
  c.green.assign(blocks, 0);
  c.black_light.assign(blocks, 0);
  c.green_light.assign(blocks, 0);
  c.known.assign(blocks, 0);
  c.two_population_blocks = 0;
  c.scantape_light = true;
  std::array<int, kGreennessLevels> histogram;
  for (std::int32_t by = 0; by < c.rows; ++by)
    for (std::int32_t bx = 0; bx < c.columns; ++bx) {
      histogram.fill(0);
      const std::int32_t x1 = std::min(c.width, (bx + 1) * c.block);
      const std::int32_t y1 = std::min(c.height, (by + 1) * c.block);
      for (std::int32_t y = by * c.block; y < y1; y += 2)
        for (std::int32_t x = bx * c.block; x < x1; x += 2)
          ++histogram[static_cast<std::size_t>(
              c.greenness[static_cast<std::size_t>(y) *
                              static_cast<std::size_t>(c.width) +
                          static_cast<std::size_t>(x)] +
              kGreennessOffset)];
      const std::size_t at = static_cast<std::size_t>(by * c.columns + bx);
      int split = 0;
      if (two_populations(histogram, c.black[at], c.green[at], split)) {
        c.known[at] = 1;
        ++c.two_population_blocks;
        if (!population_colours(frame, c, bx, by, split, c.black_light[at],
                                c.green_light[at]))
          c.scantape_light = false;
      }
    }
}

// Blocks without populations of their own take the mean of their known
// neighbours', a pass at a time.
void fill_blocks(CellClasses& c) {
  for (int pass = 0; pass < kFillPasses; ++pass) {
    std::vector<float> black = c.black, green = c.green;
    std::vector<float> black_light = c.black_light, green_light = c.green_light;
    std::vector<std::uint8_t> known = c.known;
    for (std::int32_t by = 0; by < c.rows; ++by)
      for (std::int32_t bx = 0; bx < c.columns; ++bx) {
        const std::size_t at = static_cast<std::size_t>(by * c.columns + bx);
        if (c.known[at] != 0) continue;
        double b = 0, g = 0, bl = 0, gl = 0;
        int n = 0;
        for (std::int32_t ny = std::max(0, by - 1);
             ny <= std::min(c.rows - 1, by + 1); ++ny)
          for (std::int32_t nx = std::max(0, bx - 1);
               nx <= std::min(c.columns - 1, bx + 1); ++nx) {
            const std::size_t k = static_cast<std::size_t>(ny * c.columns + nx);
            if (c.known[k] == 0) continue;
            b += c.black[k];
            g += c.green[k];
            bl += c.black_light[k];
            gl += c.green_light[k];
            ++n;
          }
        if (n == 0) continue;
        black[at] = static_cast<float>(b / n);
        green[at] = static_cast<float>(g / n);
        black_light[at] = static_cast<float>(bl / n);
        green_light[at] = static_cast<float>(gl / n);
        known[at] = 1;
      }
    c.black.swap(black);
    c.green.swap(green);
    c.black_light.swap(black_light);
    c.green_light.swap(green_light);
    c.known.swap(known);
  }
}

// The two populations at a pixel: their greenness and brightness.
struct Populations {
  double black = 0, green = 0;
  double black_light = 0, green_light = 0;
};

// The populations at pixel (x, y), interpolated between the centres of the
// known blocks around it; false where its own block is unknown.
bool populations_at(const CellClasses& c, std::int32_t x, std::int32_t y,
                    Populations& p) {
  const std::int32_t own_x = std::min(x / c.block, c.columns - 1);
  const std::int32_t own_y = std::min(y / c.block, c.rows - 1);
  if (c.known[static_cast<std::size_t>(own_y * c.columns + own_x)] == 0)
    return false;
  const double fx = (x + 0.5) / c.block - 0.5;
  const double fy = (y + 0.5) / c.block - 0.5;
  const auto x0 = static_cast<std::int32_t>(std::floor(fx));
  const auto y0 = static_cast<std::int32_t>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  double weight = 0;
  p = Populations{};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const std::int32_t bx = std::clamp(x0 + i, 0, c.columns - 1);
      const std::int32_t by = std::clamp(y0 + j, 0, c.rows - 1);
      const std::size_t at = static_cast<std::size_t>(by * c.columns + bx);
      if (c.known[at] == 0) continue;
      const double w = (i == 0 ? 1 - tx : tx) * (j == 0 ? 1 - ty : ty);
      weight += w;
      p.black += w * c.black[at];
      p.green += w * c.green[at];
      p.black_light += w * c.black_light[at];
      p.green_light += w * c.green_light[at];
    }
  if (weight <= 0) return false;
  p.black /= weight;
  p.green /= weight;
  p.black_light /= weight;
  p.green_light /= weight;
  return true;
}

// class_margin() of the pixel at |at| (its index) against |p|.
double margin_against(const CellClasses& c, std::size_t at,
                      const Populations& p) {
  const double half = (p.green - p.black) / 2;
  if (half <= 0) return 0;
  return (c.greenness[at] - (p.black + half)) / half;
}

// Paints every pixel's class: the same interpolation as populations_at(),
// taken a row at a time (each block column's known blocks above and below
// weighted once), then across, with each column's blocks and weights
// worked out once.
void paint_classes(CellClasses& c) {
  const auto w = static_cast<std::size_t>(c.width);
  const auto columns = static_cast<std::size_t>(c.columns);
  c.painted.resize(w * static_cast<std::size_t>(c.height) * 3);
  std::vector<std::int32_t> left(w), own(w);
  std::vector<float> right_share(w);
  for (std::size_t x = 0; x < w; ++x) {
    const double fx = (static_cast<double>(x) + 0.5) / c.block - 0.5;
    const auto x0 = static_cast<std::int32_t>(std::floor(fx));
    right_share[x] = static_cast<float>(fx - x0);
    left[x] = x0;
    own[x] = std::min(static_cast<std::int32_t>(x) / c.block, c.columns - 1);
  }
  // Per block column: the weight of the known blocks, and the weighted
  // black, green, black light and green light.
  std::vector<float> weight(columns);
  std::vector<std::array<float, 4>> sums(columns);
  for (std::int32_t y = 0; y < c.height; ++y) {
    const double fy = (y + 0.5) / c.block - 0.5;
    const auto y0 = static_cast<std::int32_t>(std::floor(fy));
    const double ty = fy - y0;
    for (std::size_t b = 0; b < columns; ++b) {
      weight[b] = 0;
      sums[b] = {0, 0, 0, 0};
      for (int j = 0; j < 2; ++j) {
        const std::int32_t by = std::clamp(y0 + j, 0, c.rows - 1);
        const std::size_t at = static_cast<std::size_t>(by) * columns + b;
        if (c.known[at] == 0) continue;
        const auto wy = static_cast<float>(j == 0 ? 1 - ty : ty);
        weight[b] += wy;
        sums[b][0] += wy * c.black[at];
        sums[b][1] += wy * c.green[at];
        sums[b][2] += wy * c.black_light[at];
        sums[b][3] += wy * c.green_light[at];
      }
    }
    const std::int32_t own_y = std::min(y / c.block, c.rows - 1);
    const std::size_t row = static_cast<std::size_t>(y) * w;
    std::uint8_t* out = c.painted.data() + row * 3;
    for (std::size_t x = 0; x < w; ++x, out += 3) {
      const std::array<std::uint8_t, 3>* paint = &kPaintInvalid;
      if (c.known[static_cast<std::size_t>(own_y) * columns +
                  static_cast<std::size_t>(own[x])] != 0) {
        const auto b0 =
            static_cast<std::size_t>(std::clamp(left[x], 0, c.columns - 1));
        const auto b1 =
            static_cast<std::size_t>(std::clamp(left[x] + 1, 0, c.columns - 1));
        const float t = right_share[x];
        const float wt = (1 - t) * weight[b0] + t * weight[b1];
        if (wt > 0) {
          float v[4];
          for (std::size_t q = 0; q < 4; ++q)
            v[q] = ((1 - t) * sums[b0][q] + t * sums[b1][q]) / wt;
          const float half = (v[1] - v[0]) / 2;
          const float g = c.greenness[row + x] - (v[0] + half);
          const auto least = static_cast<float>(kLeastClassMargin) * half;
          // A black cell is as dark as black: grey, red or blue is neither.
          const bool dark = c.brightness[row + x] <= (v[2] + v[3]) / 2;
          if (half > 0 && g >= least)
            paint = &kPaintGreen;
          else if (half > 0 && g <= -least && dark)
            paint = &kPaintBlack;
        }
      }
      out[0] = (*paint)[0];
      out[1] = (*paint)[1];
      out[2] = (*paint)[2];
    }
  }
}

}  // namespace

bool classify_cells(const FrameView& frame, CellClasses& classes) {
  CellClasses& c = classes;
  c.width = frame.width;
  c.height = frame.height;
  c.block = std::max(kLeastBlock, std::min(frame.width, frame.height) /
                                      kBlocksAcrossShortSide);
  c.columns = (frame.width + c.block - 1) / c.block;
  c.rows = (frame.height + c.block - 1) / c.block;
  box_average(frame, greenness_of, c.greenness);
  box_average(frame, brightness_of, c.brightness);
  block_populations(frame, c);
  // Nothing to class, or a frame for scantape's rule alone: not painted.
  if (c.two_population_blocks == 0 || c.scantape_light) {
    c.painted.clear();
    return false;
  }
  fill_blocks(c);
  paint_classes(c);
  return true;
}

double class_margin(const CellClasses& classes, std::int32_t x,
                    std::int32_t y) {
  Populations p;
  if (!populations_at(classes, x, y, p)) return 0;
  return margin_against(
      classes,
      static_cast<std::size_t>(y) * static_cast<std::size_t>(classes.width) +
          static_cast<std::size_t>(x),
      p);
}

std::string cell_rule_name(CellRule rule) {
  switch (rule) {
    case CellRule::kFixed:
      return "scantape's colour rule";
    case CellRule::kClasses:
      return "the frame's own light";
    case CellRule::kCamera:
      return "scantape's colour rule at a camera map";
    case CellRule::kCameraClasses:
      break;
  }
  return "the frame's own light at a camera map";
}

bool painted_rule(CellRule rule) {
  return rule == CellRule::kClasses || rule == CellRule::kCameraClasses;
}

bool camera_rule(CellRule rule) {
  return rule == CellRule::kCamera || rule == CellRule::kCameraClasses;
}

bool least_class_margin(const CellClasses& classes,
                        const GridGeometry& geometry, double& margin,
                        int& cell) {
  const SamplingGrid grid = sampling_grid();
  margin = 0;
  cell = -1;
  for (std::size_t k = 0; k < kSampledCells; ++k) {
    const std::int32_t x = mapped_column(geometry, grid[k].x);
    const std::int32_t y = mapped_row(geometry, grid[k].y);
    if (x < 0 || y < 0 || x >= classes.width || y >= classes.height)
      return false;
    const double m = std::abs(class_margin(classes, x, y));
    if (cell < 0 || m < margin) {
      margin = m;
      cell = static_cast<int>(k);
    }
  }
  return true;
}

void read_by_classes(const FrameView& frame, const GridSearchOptions& options,
                     CellClasses& classes, ClassesRead& read) {
  read = ClassesRead{};
  read.classified = classify_cells(frame, classes);
  if (!read.classified) return;
  const FrameView painted = classes.view();
  read.search = search_grid(painted, options);
  if (!read.search.found) return;
  CellPixels cells;
  FrameEdge cut = FrameEdge::kNone;
  if (geometry_cell_pixels(painted, read.search.best, cells, cut))
    judge_frame(cells, read.judgement);
  least_class_margin(classes, read.search.best, read.least_margin,
                     read.least_margin_cell);
}

void paint_classed_capture(
    const FrameJudgement& judgement,
    std::span<std::uint8_t, kCapturePixelDataBytes> pixels) {
  std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    if (!judgement.cells[cell].valid || !judgement.cells[cell].bit) continue;
    const auto column = static_cast<double>(cell % kGridColumns);
    const auto row = static_cast<double>(cell / kGridColumns);
    // The canonical pixels whose centres lie in the cell.
    const double left = kCanonicalGridLeft + column * kCanonicalCellWidth;
    const double top = kCanonicalGridTop + row * kCanonicalCellHeight;
    const auto x0 = static_cast<std::int32_t>(std::ceil(left - 0.5));
    const auto x1 =
        static_cast<std::int32_t>(std::ceil(left + kCanonicalCellWidth - 0.5));
    const auto y0 = static_cast<std::int32_t>(std::ceil(top - 0.5));
    const auto y1 =
        static_cast<std::int32_t>(std::ceil(top + kCanonicalCellHeight - 0.5));
    for (std::int32_t y = std::max(y0, 0); y < std::min(y1, kCaptureHeight);
         ++y)
      for (std::int32_t x = std::max(x0, 0); x < std::min(x1, kCaptureWidth);
           ++x)
        pixels[pixel_offset({x, y}) + 1] = 255;
  }
}
