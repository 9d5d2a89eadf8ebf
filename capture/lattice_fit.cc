#include "capture/lattice_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A profile across an edge: this many samples from the predicted centre of
// one cell to the next, each the mean of three points across it, kAcross
// cells apart. Its ends (the first and last kEndSamples) lie inside the
// two cells, and each edge in one profile alone, while the guess is within
// half a cell.
constexpr int kProfileSamples = 13;
constexpr double kProfileReach = 0.5;
constexpr double kAcross = 0.25;
constexpr int kEndSamples = 2;
// The fit's stages, in cells from the centre: the last takes every edge.
// The first stages fit an affine lattice alone: a small patch says little
// of perspective, and nothing of the lens.
constexpr std::array<double, kLatticeStages> kStageRadii = {3, 5, 9, 15, 1e9};
constexpr double kLeastPerspectiveRadius = 8;
constexpr double kLeastLensRadius = 12;
// Steps of Levenberg-Marquardt a fit, and edges further than this many
// cells from the first fit dropped before fitting again.
constexpr int kFitSteps = 12;
constexpr double kOutlierCells = 0.2;
constexpr double kTightCells = 0.08;
// Too few edges to fit a homography and a lens term by.
constexpr int kLeastEdges = 12;
constexpr double kLensStep = 1e-5;
// A step that lowers the cost by less than this share of it ends the fit.
constexpr double kFitSettled = 1e-4;

// The greenness about picture point |p|, as the field holds it; false
// outside the picture.
double greenness_at(const GreenField& field, const MapPoint& p, bool& inside) {
  std::int32_t x = 0, y = 0;
  if (!picture_pixel(p, field.width, field.height, x, y)) {
    inside = false;
    return 0;
  }
  if (!field.sums.empty())
    return field.sums[static_cast<std::size_t>(y) *
                          static_cast<std::size_t>(field.width) +
                      static_cast<std::size_t>(x)] /
           9.0;
  if (x < 1 || y < 1 || x + 1 >= field.width || y + 1 >= field.height) return 0;
  int sum = 0;
  for (std::int32_t row = y - 1; row <= y + 1; ++row) {
    const std::uint8_t* q = field.picture.pixel(x - 1, row);
    for (int k = 0; k < 3; ++k, q += 3) sum += q[1] - std::max(q[0], q[2]);
  }
  return sum / 9.0;
}

// Measures one edge at cell coordinate |value| of its axis, at |middle| on
// the other.
bool measure_one(const GreenField& frame, const CameraMap& m, bool along_u,
                 double value, double middle, double contrast,
                 LatticeEdge& edge) {
  // Each of the three lines across is mapped at its ends, and sampled
  // between them along a straight line: over one cell the lattice bends by
  // far less than a pixel. The ends first: most profiles (two cells of
  // one colour) end there.
  std::array<MapPoint, 3> from{}, to{};
  for (int k = -1; k <= 1; ++k) {
    const double across = middle + k * kAcross;
    const MapPoint from_cell = along_u
                                   ? MapPoint{value - kProfileReach, across}
                                   : MapPoint{across, value - kProfileReach};
    const MapPoint to_cell = along_u ? MapPoint{value + kProfileReach, across}
                                     : MapPoint{across, value + kProfileReach};
    const auto l = static_cast<std::size_t>(k + 1);
    if (!map_point(m, from_cell, from[l]) || !map_point(m, to_cell, to[l]))
      return false;
  }
  std::array<double, kProfileSamples> s{};
  bool inside = true;
  const auto sample = [&](int i) {
    const double f = static_cast<double>(i) / (kProfileSamples - 1);
    for (std::size_t l = 0; l < 3; ++l)
      s[static_cast<std::size_t>(i)] +=
          greenness_at(frame,
                       {from[l].x + f * (to[l].x - from[l].x),
                        from[l].y + f * (to[l].y - from[l].y)},
                       inside) /
          3;
  };
  for (int k = 0; k < kEndSamples; ++k) {
    sample(k);
    sample(kProfileSamples - 1 - k);
  }
  if (!inside) return false;
  double a = 0, b = 0;
  for (int k = 0; k < kEndSamples; ++k) {
    a += s[static_cast<std::size_t>(k)];
    b += s[static_cast<std::size_t>(kProfileSamples - 1 - k)];
  }
  a /= kEndSamples;
  b /= kEndSamples;
  if (std::abs(b - a) < contrast) return false;
  for (int i = kEndSamples; i < kProfileSamples - kEndSamples; ++i) sample(i);
  if (!inside) return false;
  const double mid = (a + b) / 2;
  int crossings = 0;
  double at = 0;
  for (int k = 0; k + 1 < kProfileSamples; ++k) {
    const double p = s[static_cast<std::size_t>(k)] - mid;
    const double q = s[static_cast<std::size_t>(k + 1)] - mid;
    if ((p < 0) == (q < 0)) continue;
    ++crossings;
    const double f = p / (p - q);
    at = -kProfileReach + 2 * kProfileReach * (k + f) / (kProfileSamples - 1);
  }
  if (crossings != 1) return false;
  const MapPoint cell =
      along_u ? MapPoint{value + at, middle} : MapPoint{middle, value + at};
  if (!map_point(m, cell, edge.at)) return false;
  edge.along_u = along_u;
  edge.value = value;
  return true;
}

// The normalisation of picture coordinates: the lens centre at 0, a
// half-diagonal 1.
std::array<double, 9> normaliser(const CameraMap& m) {
  const double s = 1 / m.half_diagonal;
  return {s, 0, -m.centre_x * s, 0, s, -m.centre_y * s, 0, 0, 1};
}

// Solves the n x n system |a| x = |b| in place; false when singular.
bool solve(std::array<std::array<double, 10>, 9>& a, int n,
           std::array<double, 9>& x) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(
              a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) >
          std::abs(
              a[static_cast<std::size_t>(pivot)][static_cast<std::size_t>(c)]))
        pivot = r;
    auto& pr = a[static_cast<std::size_t>(pivot)];
    if (!(std::abs(pr[static_cast<std::size_t>(c)]) > 1e-300)) return false;
    std::swap(a[static_cast<std::size_t>(c)], pr);
    auto& rc = a[static_cast<std::size_t>(c)];
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      auto& rr = a[static_cast<std::size_t>(r)];
      const double f =
          rr[static_cast<std::size_t>(c)] / rc[static_cast<std::size_t>(c)];
      for (int k = c; k < n; ++k)
        rr[static_cast<std::size_t>(k)] -= f * rc[static_cast<std::size_t>(k)];
      rr[9] -= f * rc[9];
    }
  }
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] =
        a[static_cast<std::size_t>(i)][9] /
        a[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)];
  return true;
}

// The fit's parameters: g (8, g[8] = 1) from normalised undistorted
// picture coordinates to cell coordinates, and the lens term.
struct Params {
  std::array<double, 9> g;
  double k1 = 0;
};

struct Normalised {
  std::vector<MapPoint> q;
};

bool undistort_all(const CameraMap& lens, double k1,
                   const std::vector<LatticeEdge>& edges,
                   const std::vector<char>& used, std::vector<MapPoint>& q) {
  CameraMap m = lens;
  m.k1 = k1;
  const double s = 1 / m.half_diagonal;
  q.resize(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (used[i] == 0) continue;
    MapPoint u;
    if (!undistort_point(m, edges[i].at, u)) return false;
    q[i] = {(u.x - m.centre_x) * s, (u.y - m.centre_y) * s};
  }
  return true;
}

double residual(const std::array<double, 9>& g, const MapPoint& q,
                const LatticeEdge& e) {
  const double w = g[6] * q.x + g[7] * q.y + g[8];
  const double n = e.along_u ? g[0] * q.x + g[1] * q.y + g[2]
                             : g[3] * q.x + g[4] * q.y + g[5];
  return n / w - e.value;
}

double cost(const Params& p, const std::vector<MapPoint>& q,
            const std::vector<LatticeEdge>& edges,
            const std::vector<char>& used) {
  double sum = 0;
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (used[i] != 0) {
      const double r = residual(p.g, q[i], edges[i]);
      sum += r * r;
    }
  return sum;
}

// Levenberg-Marquardt on the used edges.
bool fit_params(const CameraMap& lens, Params& p,
                const std::vector<LatticeEdge>& edges,
                const std::vector<char>& used, bool with_perspective,
                bool with_lens) {
  const int n = with_lens ? 9 : 8;
  std::vector<MapPoint> q, q2;
  if (!undistort_all(lens, p.k1, edges, used, q)) return false;
  double current = cost(p, q, edges, used);
  double lambda = 1e-3;
  for (int step = 0; step < kFitSteps; ++step) {
    if (with_lens && !undistort_all(lens, p.k1 + kLensStep, edges, used, q2))
      return false;
    std::array<std::array<double, 10>, 9> a{};
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (used[i] == 0) continue;
      const LatticeEdge& e = edges[i];
      const MapPoint& x = q[i];
      const auto& g = p.g;
      const double w = g[6] * x.x + g[7] * x.y + g[8];
      const double num = e.along_u ? g[0] * x.x + g[1] * x.y + g[2]
                                   : g[3] * x.x + g[4] * x.y + g[5];
      const double value = num / w;
      const double r = value - e.value;
      std::array<double, 9> j{};
      const std::size_t o = e.along_u ? 0 : 3;
      j[o] = x.x / w;
      j[o + 1] = x.y / w;
      j[o + 2] = 1 / w;
      j[6] = -value * x.x / w;
      j[7] = -value * x.y / w;
      if (with_lens) j[8] = (residual(g, q2[i], e) - r) / kLensStep;
      for (int u = 0; u < n; ++u) {
        for (int v = 0; v < n; ++v)
          a[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] +=
              j[static_cast<std::size_t>(u)] * j[static_cast<std::size_t>(v)];
        a[static_cast<std::size_t>(u)][9] -= j[static_cast<std::size_t>(u)] * r;
      }
    }
    bool better = false;
    for (int tries = 0; tries < 6 && !better; ++tries) {
      auto damped = a;
      for (int u = 0; u < n; ++u)
        damped[static_cast<std::size_t>(u)][static_cast<std::size_t>(u)] *=
            1 + lambda;
      // Without perspective its two terms stay as they are.
      if (!with_perspective)
        for (std::size_t u = 6; u < 8; ++u) {
          for (std::size_t v = 0; v < 9; ++v) damped[u][v] = 0;
          for (std::size_t v = 0; v < 9; ++v) damped[v][u] = 0;
          damped[u][u] = 1;
          damped[u][9] = 0;
        }
      std::array<double, 9> d{};
      if (!solve(damped, n, d)) return false;
      Params t = p;
      for (std::size_t u = 0; u < 8; ++u) t.g[u] += d[u];
      if (with_lens) t.k1 += d[8];
      std::vector<MapPoint> qt;
      if (!undistort_all(lens, t.k1, edges, used, qt)) {
        lambda *= 10;
        continue;
      }
      const double c = cost(t, qt, edges, used);
      if (c < current) {
        const double gain = current - c;
        p = t;
        q.swap(qt);
        current = c;
        lambda = std::max(1e-7, lambda / 10);
        better = true;
        if (gain < kFitSettled * current) return true;
      } else {
        lambda *= 10;
      }
    }
    if (!better) break;
  }
  return true;
}

}  // namespace

double field_greenness(const GreenField& field, const MapPoint& p,
                       bool& inside) {
  return greenness_at(field, p, inside);
}

void green_points(const FrameView& frame, GreenField& field) {
  field.width = frame.width;
  field.height = frame.height;
  field.sums.clear();
  field.picture = frame;
}

void green_field(const FrameView& frame, GreenField& field) {
  field.width = frame.width;
  field.height = frame.height;
  field.picture = frame;
  const auto w = static_cast<std::size_t>(frame.width);
  const auto h = static_cast<std::size_t>(frame.height);
  field.sums.assign(w * h, 0);
  if (w < 3 || h < 3) return;
  // Each row's greenness summed over 3 columns, then 3 such rows summed;
  // the picture's outermost pixels keep 0.
  std::vector<std::int16_t> across(w * 3, 0);
  const auto row_sums = [&](std::size_t y, std::int16_t* out) {
    const std::uint8_t* p = frame.pixel(0, static_cast<std::int32_t>(y));
    int g0 = p[1] - std::max(p[0], p[2]);
    int g1 = p[4] - std::max(p[3], p[5]);
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const std::uint8_t* q = p + 3 * (x + 1);
      const int g2 = q[1] - std::max(q[0], q[2]);
      out[x] = static_cast<std::int16_t>(g0 + g1 + g2);
      g0 = g1;
      g1 = g2;
    }
  };
  row_sums(0, across.data());
  row_sums(1, across.data() + w);
  for (std::size_t y = 1; y + 1 < h; ++y) {
    std::int16_t* next = across.data() + ((y + 1) % 3) * w;
    row_sums(y + 1, next);
    const std::int16_t* a = across.data() + ((y - 1) % 3) * w;
    const std::int16_t* b = across.data() + (y % 3) * w;
    std::int16_t* out = field.sums.data() + y * w;
    for (std::size_t x = 1; x + 1 < w; ++x)
      out[x] = static_cast<std::int16_t>(a[x] + b[x] + next[x]);
  }
}

void measure_edges(const GreenField& frame, const CameraMap& cell_map,
                   const LatticeSpan& span, double radius, double contrast,
                   std::vector<LatticeEdge>& edges) {
  edges.clear();
  const double r2 = radius * radius;
  const auto near = [&](double u, double v) {
    const double du = u - span.centre_u, dv = v - span.centre_v;
    return du * du + dv * dv <= r2;
  };
  const int step = std::max(1, span.step);
  for (int j = span.v0; j < span.v1; j += step)
    for (int i = span.u0 + 1; i < span.u1; ++i) {
      LatticeEdge e;
      if (near(i, j + 0.5) &&
          measure_one(frame, cell_map, true, i, j + 0.5, contrast, e))
        edges.push_back(e);
    }
  for (int j = span.v0 + 1; j < span.v1; ++j)
    for (int i = span.u0; i < span.u1; i += step) {
      LatticeEdge e;
      if (near(i + 0.5, j) &&
          measure_one(frame, cell_map, false, j, i + 0.5, contrast, e))
        edges.push_back(e);
    }
}

LatticeFit fit_lattice(const CameraMap& cell_map,
                       const std::vector<LatticeEdge>& edges,
                       bool with_perspective, bool with_lens) {
  LatticeFit fit;
  fit.cell_map = cell_map;
  if (static_cast<int>(edges.size()) < kLeastEdges) return fit;
  const std::array<double, 9> n = normaliser(cell_map);
  std::array<double, 9> g;
  if (!invert(multiply(n, cell_map.h), g) || !(std::abs(g[8]) > 1e-12))
    return fit;
  Params p;
  for (std::size_t i = 0; i < 9; ++i) p.g[i] = g[i] / g[8];
  p.k1 = cell_map.k1;
  std::vector<char> used(edges.size(), 1);
  if (!fit_params(cell_map, p, edges, used, with_perspective, with_lens))
    return fit;
  std::vector<MapPoint> q;
  if (!undistort_all(cell_map, p.k1, edges, used, q)) return fit;
  int kept = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    used[i] = std::abs(residual(p.g, q[i], edges[i])) <= kOutlierCells ? 1 : 0;
    kept += used[i];
  }
  if (kept < kLeastEdges) return fit;
  if (!fit_params(cell_map, p, edges, used, with_perspective, with_lens))
    return fit;
  if (!undistort_all(cell_map, p.k1, edges, used, q)) return fit;
  double sum = 0;
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (used[i] != 0) {
      const double r = residual(p.g, q[i], edges[i]);
      sum += r * r;
      fit.tight += std::abs(r) <= kTightCells;
    }
  std::array<double, 9> gi, ni;
  if (!invert(p.g, gi) || !invert(n, ni)) return fit;
  fit.cell_map.h = multiply(ni, gi);
  fit.cell_map.k1 = p.k1;
  fit.edges = kept;
  fit.rms_cells = std::sqrt(sum / kept);
  fit.fitted = true;
  return fit;
}

LatticeFit grow_lattice(const GreenField& frame, const LatticeFit& start,
                        const LatticeSpan& span, double contrast,
                        std::size_t first_stage) {
  LatticeFit best = start;
  std::vector<LatticeEdge> edges;
  for (std::size_t stage = first_stage; stage < kStageRadii.size(); ++stage) {
    measure_edges(frame, best.cell_map, span, kStageRadii[stage], contrast,
                  edges);
    const double radius = kStageRadii[stage];
    const LatticeFit fit =
        fit_lattice(best.cell_map, edges, radius >= kLeastPerspectiveRadius,
                    radius >= kLeastLensRadius);
    if (!fit.fitted) return LatticeFit{};
    best = fit;
  }
  // Once more over everything, measured at the whole fit.
  measure_edges(frame, best.cell_map, span, kStageRadii.back(), contrast,
                edges);
  const LatticeFit last = fit_lattice(best.cell_map, edges, true, true);
  if (last.fitted) best = last;
  return best;
}
