#include "capture/grid_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "capture/comb.h"

namespace {

// Pitches are tried in steps of this fraction of a pitch per cell of the
// axis: a comb of n cells tells pitches 1/n apart from each other.
constexpr double kPitchStepPerCell = 0.25;
// A pitch whose comb scores below this share of the edges' strength is not
// a grid; a multiple of the best pitch that scores this share of it is the
// pitch itself, the best one a harmonic.
constexpr double kLeastCombScore = 0.08;
constexpr double kHarmonicShare = 0.35;
// The candidate pitches kept on each axis.
constexpr std::size_t kPitchCandidates = 3;

// The strength of the edges near |at|, within a quarter pitch.
double edge_energy(const std::vector<double>& profile, double at,
                   double pitch) {
  const auto lo = static_cast<std::ptrdiff_t>(std::ceil(at - pitch / 4));
  const auto hi = static_cast<std::ptrdiff_t>(std::floor(at + pitch / 4));
  double sum = 0;
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(lo, 1);
       i <= hi && i < static_cast<std::ptrdiff_t>(profile.size()); ++i)
    sum += profile[static_cast<std::size_t>(i)];
  return sum;
}

// The cell origins along an axis for a pitch and phase, best first: the
// |cells| cells should have edges between them, and none beyond.
void place_cells(const std::vector<double>& profile, int cells, double pitch,
                 double phase, std::size_t keep,
                 std::vector<AxisCandidate>& out) {
  const double n = static_cast<double>(profile.size());
  double edge0 = -phase * pitch / (2 * kPi);
  edge0 -= std::floor(edge0 / pitch) * pitch;
  const int first = -cells, last = static_cast<int>(n / pitch) + 1;
  std::vector<double> energy(static_cast<std::size_t>(last - first + 1 + 2));
  for (int m = first - 1; m <= last + 1 - 0; ++m)
    if (static_cast<std::size_t>(m - first + 1) < energy.size())
      energy[static_cast<std::size_t>(m - first + 1)] =
          edge_energy(profile, edge0 + m * pitch, pitch);
  const auto e = [&](int m) {
    const int i = m - first + 1;
    return i < 0 || i >= static_cast<int>(energy.size())
               ? 0.0
               : energy[static_cast<std::size_t>(i)];
  };
  // The typical edge: the median of the slots that have any.
  std::vector<double> strong;
  for (double v : energy)
    if (v > 0) strong.push_back(v);
  if (strong.empty()) return;
  std::nth_element(
      strong.begin(),
      strong.begin() + static_cast<std::ptrdiff_t>(strong.size() / 2),
      strong.end());
  const double typical = strong[strong.size() / 2];
  std::vector<AxisCandidate> placed;
  for (int k = first; k + cells <= last + cells; ++k) {
    const double origin = edge0 + k * pitch;
    // At least half the grid lies in the frame.
    if (origin < -cells * pitch / 2 ||
        origin + cells * pitch > n + cells * pitch / 2)
      continue;
    // Each slot's edges count up to a typical cell edge, so that the
    // border's edge cannot outweigh cells: for the grid inside it, against
    // it when beyond it (a grid runs off the frame's edge rather than leave
    // cells outside), and a slot inside without edges counts against it.
    // Slots beyond the frame say nothing.
    double score = 0;
    for (int m = first - 1; m <= last + 1; ++m) {
      const double at = edge0 + m * pitch;
      if (at < 1 || at > n - 1) continue;
      const double v = std::min(e(m), typical);
      if (m == k || m == k + cells)
        score += 0.5 * v;
      else if (m > k && m < k + cells)
        score += 2 * v - typical;
      else
        score -= v;
    }
    placed.push_back({pitch, origin, score});
  }
  std::sort(placed.begin(), placed.end(),
            [](const AxisCandidate& a, const AxisCandidate& b) {
              return a.score > b.score;
            });
  for (std::size_t i = 0; i < placed.size() && i < keep; ++i)
    out.push_back(placed[i]);
}

}  // namespace

std::vector<AxisCandidate> axis_candidates(const std::vector<double>& profile,
                                           int cells, double canonical,
                                           double& best_score) {
  std::vector<AxisCandidate> out;
  best_score = 0;
  double total = 0;
  for (double v : profile) total += v;
  if (total <= 0) return out;
  const double least = std::max(2.5, kLeastGridScale * canonical * 0.98);
  const double most =
      std::min(kMostGridScale * canonical * 1.02,
               2.0 * static_cast<double>(profile.size()) / cells);
  if (most <= least) return out;
  const double ratio = 1 + kPitchStepPerCell / cells;
  std::vector<double> pitches;
  for (double p = least; p <= most; p *= ratio) pitches.push_back(p);
  std::vector<double> scores(pitches.size()), phases(pitches.size());
  comb_scores(profile, total, pitches, scores, phases);
  // Local maxima, strongest first.
  std::vector<std::size_t> peaks;
  for (std::size_t i = 0; i < scores.size(); ++i)
    if ((i == 0 || scores[i] >= scores[i - 1]) &&
        (i + 1 == scores.size() || scores[i] > scores[i + 1]))
      peaks.push_back(i);
  std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) {
    return scores[a] > scores[b];
  });
  std::vector<double> chosen;
  for (std::size_t peak : peaks) {
    if (chosen.size() == kPitchCandidates) break;
    if (scores[peak] < kLeastCombScore) break;
    best_score = std::max(best_score, scores[peak]);
    // A peak is a harmonic of the largest multiple that scores as well.
    double pitch = pitches[peak];
    for (int k = 4; k >= 2; --k) {
      const double multiple = pitches[peak] * k;
      if (multiple > most) continue;
      const auto at = static_cast<std::ptrdiff_t>(
          std::round(std::log(multiple / least) / std::log(ratio)));
      double strongest = 0;
      std::ptrdiff_t where = -1;
      for (std::ptrdiff_t i = at - 3; i <= at + 3; ++i)
        if (i >= 0 && i < static_cast<std::ptrdiff_t>(scores.size()) &&
            scores[static_cast<std::size_t>(i)] > strongest) {
          strongest = scores[static_cast<std::size_t>(i)];
          where = i;
        }
      if (where >= 0 && strongest >= kHarmonicShare * scores[peak]) {
        pitch = pitches[static_cast<std::size_t>(where)];
        break;
      }
    }
    bool known = false;
    for (double c : chosen) known |= std::abs(c / pitch - 1) < 1.0 / cells;
    if (!known) chosen.push_back(pitch);
  }
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // The pitch to a tenth of a step: the comb's best.
    double pitch = chosen[i], best = -1, phase = 0;
    std::array<double, 21> near, near_scores, near_phases;
    for (int k = -10; k <= 10; ++k)
      near[static_cast<std::size_t>(k + 10)] =
          chosen[i] * std::pow(ratio, k / 10.0);
    comb_scores(profile, total, near, near_scores, near_phases);
    for (std::size_t k = 0; k < near.size(); ++k)
      if (near_scores[k] > best)
        best = near_scores[k], pitch = near[k], phase = near_phases[k];
    place_cells(profile, cells, pitch, phase, i == 0 ? 3 : 1, out);
  }
  return out;
}

GridGeometry geometry_of(const AxisCandidate& x, const AxisCandidate& y) {
  GridGeometry g;
  g.ax = x.pitch / kCanonicalCellWidth;
  g.bx = x.origin - g.ax * kCanonicalGridLeft;
  g.ay = y.pitch / kCanonicalCellHeight;
  g.by = y.origin - g.ay * kCanonicalGridTop;
  return g;
}

bool scale_in_range(const GridGeometry& g) {
  return g.ax >= kLeastGridScale * 0.98 && g.ax <= kMostGridScale * 1.02 &&
         g.ay >= kLeastGridScale * 0.98 && g.ay <= kMostGridScale * 1.02;
}
