#include "capture/camera_screen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "capture/sampling_grid.h"

namespace {

// Green pixels are gathered in blocks of this many reduced pixels a side,
// a block green when this share of its pixels is; the blocks are joined
// across one block of black.
constexpr std::int32_t kBlock = 4;
constexpr int kLeastGreenInBlock = 3;
constexpr std::int32_t kJoinParts = 70;
constexpr double kJoinCells = 2;
// An area of fewer green blocks than this is no screen.
constexpr int kLeastBlocks = 40;
// The histogram's two sides at least this many levels of greenness apart.
constexpr double kLeastGreenGap = 12;
constexpr int kLevels = 511;
constexpr int kOffset = 255;
// A point of the outline lies on a side within this many reduced pixels;
// a side is taken off the longest hull edge for one that this many times
// as many points lie on.
constexpr double kOnSide = 1.5;
constexpr double kMoreSupport = 2;

// Otsu's split of a greenness histogram; false when it shows no two sides.
bool otsu(const std::vector<int>& histogram, int& split) {
  double n = 0, total = 0;
  for (int i = 0; i < kLevels; ++i) {
    n += histogram[static_cast<std::size_t>(i)];
    total += static_cast<double>(i) * histogram[static_cast<std::size_t>(i)];
  }
  if (n == 0) return false;
  double best = -1, n0 = 0, s0 = 0, m0b = 0, m1b = 0;
  split = -1;
  for (int i = 0; i + 1 < kLevels; ++i) {
    n0 += histogram[static_cast<std::size_t>(i)];
    s0 += static_cast<double>(i) * histogram[static_cast<std::size_t>(i)];
    const double n1 = n - n0;
    if (n0 == 0 || n1 == 0) continue;
    const double m0 = s0 / n0, m1 = (total - s0) / n1;
    const double between = n0 * n1 * (m1 - m0) * (m1 - m0);
    if (between > best) {
      best = between;
      split = i;
      m0b = m0;
      m1b = m1;
    }
  }
  return split >= 0 && m1b - m0b >= kLeastGreenGap;
}

double cross(const MapPoint& o, const MapPoint& a, const MapPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of |points|, clockwise as seen (y down).
std::vector<MapPoint> hull(std::vector<MapPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const MapPoint& a, const MapPoint& b) {
              return a.x < b.x || (a.x == b.x && a.y < b.y);
            });
  if (points.size() < 3) return points;
  std::vector<MapPoint> h(2 * points.size());
  std::size_t k = 0;
  for (const MapPoint& p : points) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p) <= 0) --k;
    h[k++] = p;
  }
  for (std::size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
    const MapPoint& p = points[i];
    while (k >= t && cross(h[k - 2], h[k - 1], p) <= 0) --k;
    h[k++] = p;
  }
  h.resize(k - 1);
  return h;
}

// The quadrilateral of greatest area on |h|: the farthest pair as one
// diagonal, the farthest points either side of it as the others, given as
// indices into |h| in its own order.
bool hull_corners(const std::vector<MapPoint>& h,
                  std::array<std::size_t, 4>& corner) {
  if (h.size() < 4) return false;
  std::size_t a = 0, c = 0;
  double far = -1;
  for (std::size_t i = 0; i < h.size(); ++i)
    for (std::size_t j = i + 1; j < h.size(); ++j) {
      const double d = std::hypot(h[i].x - h[j].x, h[i].y - h[j].y);
      if (d > far) {
        far = d;
        a = i;
        c = j;
      }
    }
  double left = 0, right = 0;
  std::size_t b = a, d = a;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const double s = cross(h[a], h[c], h[i]);
    if (s > left) {
      left = s;
      b = i;
    }
    if (s < right) {
      right = s;
      d = i;
    }
  }
  if (b == a || d == a) return false;
  corner = {a, b, c, d};
  std::sort(corner.begin(), corner.end());
  return true;
}

// How many of |outline| lie within kOnSide of the line through |p| and |q|.
int side_support(const std::vector<MapPoint>& outline, const MapPoint& p,
                 const MapPoint& q) {
  const double l = std::hypot(q.x - p.x, q.y - p.y);
  if (!(l > 0)) return 0;
  int n = 0;
  for (const MapPoint& o : outline)
    n += std::abs(cross(p, q, o)) <= kOnSide * l;
  return n;
}

// Each side of the outline as the line through a hull edge between two
// corners, so that a corner cell that is black (the hull cuts the corner
// there) does not turn the side: the longest edge, unless another lies
// along the outer edges of many more of the area's cells (|outline|, the
// outermost green pixels of each row and column): where the cells of a
// side are black from its middle to a corner, the longest edge runs
// across the cells, and only few lie on it. The corners where the lines
// meet.
bool side_lines(const std::vector<MapPoint>& h,
                const std::vector<MapPoint>& outline,
                const std::array<std::size_t, 4>& corner,
                std::array<MapPoint, 4>& quad) {
  std::array<MapPoint, 4> from{}, to{};
  for (std::size_t s = 0; s < 4; ++s) {
    const std::size_t first = corner[s], last = corner[(s + 1) % 4];
    double longest = -1;
    for (std::size_t i = first; i != last; i = (i + 1) % h.size()) {
      const MapPoint& p = h[i];
      const MapPoint& q = h[(i + 1) % h.size()];
      const double l = std::hypot(q.x - p.x, q.y - p.y);
      if (l > longest) {
        longest = l;
        from[s] = p;
        to[s] = q;
      }
    }
    int most = side_support(outline, from[s], to[s]);
    const int least = static_cast<int>(kMoreSupport * most);
    for (std::size_t i = first; i != last; i = (i + 1) % h.size()) {
      const MapPoint& p = h[i];
      const MapPoint& q = h[(i + 1) % h.size()];
      const int n = side_support(outline, p, q);
      if (n > least && n > most) {
        most = n;
        from[s] = p;
        to[s] = q;
      }
    }
  }
  for (std::size_t s = 0; s < 4; ++s) {
    // Corner s + 1 where side s meets side s + 1.
    const MapPoint& p = from[s];
    const MapPoint& r = to[s];
    const MapPoint& q = from[(s + 1) % 4];
    const MapPoint& t = to[(s + 1) % 4];
    const double dx1 = r.x - p.x, dy1 = r.y - p.y;
    const double dx2 = t.x - q.x, dy2 = t.y - q.y;
    const double den = dx1 * dy2 - dy1 * dx2;
    const double l1 = std::hypot(dx1, dy1), l2 = std::hypot(dx2, dy2);
    // Sides nearly parallel: no corner.
    if (!(std::abs(den) > 0.3 * l1 * l2)) return false;
    const double f = ((q.x - p.x) * dy2 - (q.y - p.y) * dx2) / den;
    quad[(s + 1) % 4] = {p.x + f * dx1, p.y + f * dy1};
  }
  return true;
}

bool hull_quad(const std::vector<MapPoint>& h,
               const std::vector<MapPoint>& outline,
               std::array<MapPoint, 4>& quad) {
  std::array<std::size_t, 4> corner{};
  if (!hull_corners(h, corner)) return false;
  if (!side_lines(h, outline, corner, quad))
    for (std::size_t i = 0; i < 4; ++i) quad[i] = h[corner[i]];
  if (cross(quad[0], quad[1], quad[2]) < 0) std::swap(quad[1], quad[3]);
  // The top left first: the corner nearest the picture's top left.
  std::size_t first = 0;
  for (std::size_t i = 1; i < 4; ++i)
    if (quad[i].x + quad[i].y < quad[first].x + quad[first].y) first = i;
  std::rotate(quad.begin(), quad.begin() + static_cast<std::ptrdiff_t>(first),
              quad.end());
  return true;
}

// Adds each run of |f| values of |line| to one of |row|: for the common
// factors with the factor known, so that the loop is unrolled.
template <int F>
void sum_runs(const std::int16_t* line, std::vector<int>& row) {
  for (std::size_t x = 0; x < row.size(); ++x, line += F) {
    int sum = 0;
    for (int i = 0; i < F; ++i) sum += line[i];
    row[x] += sum;
  }
}

void sum_line(const std::int16_t* line, std::int32_t f, std::vector<int>& row) {
  switch (f) {
    case 1:
      return sum_runs<1>(line, row);
    case 2:
      return sum_runs<2>(line, row);
    case 3:
      return sum_runs<3>(line, row);
    case 4:
      return sum_runs<4>(line, row);
    default:
      for (std::size_t x = 0; x < row.size(); ++x)
        for (std::int32_t i = 0; i < f; ++i) row[x] += *line++;
  }
}

}  // namespace

std::int32_t screen_reduction(std::int32_t width, std::int32_t height) {
  const std::int32_t side = std::max(width, height);
  return std::max(1, (side + kScreenSearchSide - 1) / kScreenSearchSide);
}

double quad_cell(const ScreenQuad& quad) {
  const auto& q = quad.corners;
  const auto len = [](const MapPoint& a, const MapPoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
  };
  const double lu = (len(q[0], q[1]) + len(q[3], q[2])) / 2;
  const double lv = (len(q[0], q[3]) + len(q[1], q[2])) / 2;
  const double longer = std::max(lu, lv), shorter = std::min(lu, lv);
  return std::min(longer / kGridColumns, shorter / kGridRows);
}

std::vector<ScreenQuad> find_screens(const FrameView& frame,
                                     std::int32_t reduction, std::size_t most,
                                     double cell) {
  std::vector<ScreenQuad> quads;
  const std::int32_t f = std::max(1, reduction);
  const std::int32_t w = frame.width / f, h = frame.height / f;
  if (w < kBlock * 4 || h < kBlock * 4) return quads;
  const auto uw = static_cast<std::size_t>(w);
  std::vector<std::int16_t> green(uw * static_cast<std::size_t>(h));
  std::vector<int> histogram(kLevels, 0);
  std::vector<int> row(uw);
  // One row of the picture's greenness, pixel by pixel, then summed f by f
  // into the copy's row, and each sum divided (towards zero) by a table.
  const auto line_width = static_cast<std::size_t>(w * f);
  std::vector<std::int16_t> line(line_width);
  const int n = f * f;
  const int extreme = 255 * n;
  std::vector<std::int16_t> mean(static_cast<std::size_t>(2 * extreme + 1));
  for (int v = -extreme; v <= extreme; ++v)
    mean[static_cast<std::size_t>(v + extreme)] =
        static_cast<std::int16_t>(v / n);
  for (std::int32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (std::int32_t j = 0; j < f; ++j) {
      const std::uint8_t* p = frame.pixel(0, y * f + j);
      for (std::size_t k = 0; k < line_width; ++k, p += 3)
        line[k] = static_cast<std::int16_t>(p[1] - std::max(p[0], p[2]));
      sum_line(line.data(), f, row);
    }
    for (std::size_t x = 0; x < uw; ++x) {
      const int g = mean[static_cast<std::size_t>(row[x] + extreme)];
      green[static_cast<std::size_t>(y) * uw + x] =
          static_cast<std::int16_t>(g);
      ++histogram[static_cast<std::size_t>(
          std::clamp(g + kOffset, 0, kLevels - 1))];
    }
  }
  int split = 0;
  if (!otsu(histogram, split)) return quads;
  const int threshold = split - kOffset;
  // Blocks, and the areas of green blocks joined across one block.
  const std::int32_t bw = w / kBlock, bh = h / kBlock;
  const auto ubw = static_cast<std::size_t>(bw);
  std::vector<char> block(ubw * static_cast<std::size_t>(bh), 0);
  for (std::int32_t by = 0; by < bh; ++by)
    for (std::int32_t bx = 0; bx < bw; ++bx) {
      int count = 0;
      for (std::int32_t y = by * kBlock; y < (by + 1) * kBlock; ++y)
        for (std::int32_t x = bx * kBlock; x < (bx + 1) * kBlock; ++x)
          count += green[static_cast<std::size_t>(y) * uw +
                         static_cast<std::size_t>(x)] > threshold;
      block[static_cast<std::size_t>(by) * ubw + static_cast<std::size_t>(bx)] =
          count >= kLeastGreenInBlock ? 1 : 0;
    }
  // Joined across about a fiftieth of the picture: more than the runs of
  // black cells of a screen that fills a good part of it, less than the
  // border that parts its cells from the room.
  const std::int32_t join =
      cell > 0
          ? std::max<std::int32_t>(
                2, static_cast<std::int32_t>(kJoinCells * cell / (kBlock * f)))
          : std::max<std::int32_t>(2, bw / kJoinParts);
  std::vector<int> area(block.size(), -1);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> areas;
  for (std::size_t start = 0; start < block.size(); ++start) {
    if (block[start] == 0 || area[start] >= 0) continue;
    const int id = static_cast<int>(areas.size());
    areas.emplace_back();
    stack.assign(1, start);
    area[start] = id;
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      areas.back().push_back(at);
      const auto ax = static_cast<std::int32_t>(at % ubw);
      const auto ay = static_cast<std::int32_t>(at / ubw);
      for (std::int32_t dy = -join; dy <= join; ++dy)
        for (std::int32_t dx = -join; dx <= join; ++dx) {
          const std::int32_t x = ax + dx, y = ay + dy;
          if (x < 0 || y < 0 || x >= bw || y >= bh) continue;
          const std::size_t k =
              static_cast<std::size_t>(y) * ubw + static_cast<std::size_t>(x);
          if (block[k] == 0 || area[k] >= 0) continue;
          area[k] = id;
          stack.push_back(k);
        }
    }
  }
  std::vector<std::size_t> order(areas.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return areas[a].size() > areas[b].size();
  });
  for (const std::size_t id : order) {
    if (quads.size() >= most ||
        static_cast<int>(areas[id].size()) < kLeastBlocks)
      break;
    // The hull of the area's green pixels: each row's leftmost and
    // rightmost green pixel (their corners) hold it whole.
    std::vector<MapPoint> points;
    std::vector<std::int32_t> left(static_cast<std::size_t>(h), w),
        right(static_cast<std::size_t>(h), -1);
    std::vector<std::int32_t> top(uw, h), bottom(uw, -1);
    int count = 0;
    for (const std::size_t at : areas[id]) {
      const auto bx = static_cast<std::int32_t>(at % ubw);
      const auto by = static_cast<std::int32_t>(at / ubw);
      for (std::int32_t y = by * kBlock; y < (by + 1) * kBlock; ++y)
        for (std::int32_t x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
          if (green[static_cast<std::size_t>(y) * uw +
                    static_cast<std::size_t>(x)] <= threshold)
            continue;
          ++count;
          auto& l = left[static_cast<std::size_t>(y)];
          auto& r = right[static_cast<std::size_t>(y)];
          l = std::min(l, x);
          r = std::max(r, x);
          auto& t = top[static_cast<std::size_t>(x)];
          auto& b = bottom[static_cast<std::size_t>(x)];
          t = std::min(t, y);
          b = std::max(b, y);
        }
    }
    for (std::int32_t y = 0; y < h; ++y) {
      const auto uy = static_cast<std::size_t>(y);
      if (right[uy] < 0) continue;
      for (const std::int32_t x : {left[uy], right[uy] + 1})
        for (const std::int32_t dy : {0, 1})
          points.push_back(
              {static_cast<double>(x), static_cast<double>(y + dy)});
    }
    // The outline: the outer corners of each column's topmost and
    // bottommost green pixel as well.
    std::vector<MapPoint> outline = points;
    for (std::int32_t x = 0; x < w; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      if (bottom[ux] < 0) continue;
      for (const std::int32_t y : {top[ux], bottom[ux] + 1})
        for (const std::int32_t dx : {0, 1})
          outline.push_back(
              {static_cast<double>(x + dx), static_cast<double>(y)});
    }
    ScreenQuad q;
    if (!hull_quad(hull(points), outline, q.corners)) continue;
    for (MapPoint& c : q.corners) {
      c.x *= f;
      c.y *= f;
    }
    q.green = count;
    quads.push_back(q);
  }
  return quads;
}
