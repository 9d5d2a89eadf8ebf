#include "capture/lattice_start.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The first guess is tried turned and scaled about the centre by these
// steps, and the lattice that the most edges near the centre agree with
// taken: a candidate area's outline misses corner cells that are black.
constexpr int kStartScales = 2;
constexpr double kStartScaleStep = 1.04;
constexpr int kStartTurns = 3;
constexpr int kStartShears = 5;
constexpr double kStartPhaseStep = 0.25;
constexpr int kStartRowScales = 3;
constexpr double kStartTurnStep = 0.035;  // radians, 2 degrees
constexpr double kStartRadius = 5;
constexpr double kStartError = 0.12;

// A change of the first guess about the centre: a scale (a power of
// kStartScaleStep), a turn (in kStartTurnStep), the rows' scale alone, and
// a shear of each axis on its own (in kStartShearStep).
struct Change {
  double scale = 0, turn = 0, rows = 0, shear_u = 0, shear_v = 0;
  // And a move of the whole lattice, in cells.
  double du = 0, dv = 0;
};
constexpr double kStartShearStep = 0.04;

CameraMap changed(const CameraMap& m, const LatticeSpan& span,
                  const Change& c) {
  const double k = std::pow(kStartScaleStep, c.scale);
  const double kv = k * std::pow(kStartScaleStep, c.rows);
  const double co = std::cos(c.turn * kStartTurnStep);
  const double si = std::sin(c.turn * kStartTurnStep);
  const double a = c.shear_u * kStartShearStep, b = c.shear_v * kStartShearStep;
  // Scale, then shear, then turn: [co -si; si co] [1 a; b 1] [k 0; 0 kv].
  const double m00 = co * k - si * b * k, m01 = co * a * kv - si * kv;
  const double m10 = si * k + co * b * k, m11 = si * a * kv + co * kv;
  const double cu = span.centre_u, cv = span.centre_v;
  CameraMap out = m;
  out.h = multiply(m.h, {m00, m01, cu - m00 * cu - m01 * cv + c.du, m10, m11,
                         cv - m10 * cu - m11 * cv + c.dv, 0, 0, 1});
  return out;
}

// The lattice's pitch along one axis of |m|, in its cells: where the
// greenness changes along lines through the centre, edges fall at whole
// multiples of the pitch, so the pitch is one whose Fourier term of the
// changes is nearly the strongest: of those, the nearest the outline's
// own (1), or the longest of which that is a half or a third (its halves
// and thirds are as strong). Not merely the longest: where the cells are
// a few pixels wide, the picture's blur weakens the pitch's own term
// against the slow swell of a random pattern's changes, which a longer
// pitch then matches as well; and a JPEG of the lowest qualities lends a
// shorter one as strong a term.
constexpr double kPitchReach = 8;
constexpr double kPitchStep = 0.05;
constexpr double kLeastPitch = 0.6;
constexpr double kMostPitch = 1.7;
constexpr double kPitchTry = 0.01;
constexpr double kPitchNear = 0.85;
constexpr double kPitchKin = 0.06;
constexpr int kMostPitchHarmonic = 3;

double axis_pitch(const GreenField& frame, const CameraMap& m,
                  const LatticeSpan& span, bool along_u) {
  const int samples = static_cast<int>(2 * kPitchReach / kPitchStep) + 1;
  // The changes of greenness between samples k - 1 and k, summed over the
  // lines: they lie at the same places along the axis.
  std::vector<double> change(static_cast<std::size_t>(samples), 0);
  for (int line = -2; line <= 2; ++line) {
    double previous = 0;
    bool have = false;
    for (int k = 0; k < samples; ++k) {
      const double t = -kPitchReach + k * kPitchStep;
      const double across = line * 1.7;
      const MapPoint cell =
          along_u ? MapPoint{span.centre_u + t, span.centre_v + across}
                  : MapPoint{span.centre_u + across, span.centre_v + t};
      MapPoint seen;
      bool inside = true;
      if (!map_point(m, cell, seen)) continue;
      const double g = field_greenness(frame, seen, inside);
      if (!inside) {
        have = false;
        continue;
      }
      if (have) change[static_cast<std::size_t>(k)] += std::abs(g - previous);
      previous = g;
      have = true;
    }
  }
  double strongest = 0;
  std::vector<double> power;
  const double first = -kPitchReach + kPitchStep / 2;
  for (double p = kLeastPitch; p <= kMostPitch + 1e-9; p += kPitchTry) {
    // The Fourier term by a turning phasor, one turn of the step each
    // sample.
    const double turn = 2 * 3.14159265358979 / p;
    const double step_re = std::cos(turn * kPitchStep);
    const double step_im = std::sin(turn * kPitchStep);
    double z_re = std::cos(turn * first), z_im = std::sin(turn * first);
    double re = 0, im = 0;
    for (int k = 1; k < samples; ++k) {
      const double w = change[static_cast<std::size_t>(k)];
      re += w * z_re;
      im += w * z_im;
      const double next_re = z_re * step_re - z_im * step_im;
      z_im = z_re * step_im + z_im * step_re;
      z_re = next_re;
    }
    power.push_back(std::hypot(re, im));
    strongest = std::max(strongest, power.back());
  }
  if (!(strongest > 0)) return 1;
  const auto pitch = [](std::size_t i) {
    return kLeastPitch + static_cast<double>(i) * kPitchTry;
  };
  // The nearly strongest pitch nearest the outline's own, then the
  // longest nearly strongest of which that is a half or a third.
  std::size_t nearest = power.size();
  for (std::size_t i = 0; i < power.size(); ++i)
    if (power[i] >= kPitchNear * strongest &&
        (nearest == power.size() ||
         std::abs(std::log(pitch(i))) < std::abs(std::log(pitch(nearest)))))
      nearest = i;
  const double base = pitch(nearest);
  for (std::size_t i = power.size(); i-- > 0;) {
    if (power[i] < kPitchNear * strongest) continue;
    for (int k = 1; k <= kMostPitchHarmonic; ++k)
      if (std::abs(pitch(i) - k * base) <= kPitchKin * k * base)
        return pitch(i);
  }
  return base;
}

}  // namespace

LatticeFit start_lattice(const GreenField& frame, const CameraMap& guess,
                         const LatticeSpan& span, double contrast) {
  LatticeFit best;
  best.cell_map = guess;
  Change at;
  std::vector<LatticeEdge> edges;
  const auto tried = [&](const Change& c) {
    const CameraMap m = changed(guess, span, c);
    measure_edges(frame, m, span, kStartRadius, contrast, edges);
    const LatticeFit fit = fit_lattice(m, edges, false, false);
    if (!fit.fitted || fit.rms_cells > kStartError) return;
    if (!best.fitted || fit.tight > best.tight ||
        (fit.tight == best.tight && fit.rms_cells < best.rms_cells)) {
      best = fit;
      at = c;
    }
  };
  // The lattice's phase first: an outline a column short puts the guess's
  // centre near a cell's edge. Then scale and turn over the whole range;
  // then each axis's shear and the rows' scale on their own about the
  // best, the phase again, and a third of a step.
  const auto phases = [&] {
    const Change base = at;
    for (int j = -1; j <= 2; ++j)
      for (int i = -1; i <= 2; ++i) {
        Change c = base;
        c.du += i * kStartPhaseStep;
        c.dv += j * kStartPhaseStep;
        tried(c);
      }
  };
  // The pitch on each axis from where edges fall, before any other change.
  {
    const double pu = axis_pitch(frame, guess, span, true);
    const double pv = axis_pitch(frame, guess, span, false);
    const double step = std::log(kStartScaleStep);
    at.scale = std::log(pu) / step;
    at.rows = std::log(pv / pu) / step;
  }
  phases();
  const Change phased = at;
  for (int k = -kStartScales; k <= kStartScales; ++k)
    for (int t = -kStartTurns; t <= kStartTurns; ++t) {
      Change c = phased;
      c.scale = phased.scale + k;
      c.turn = t;
      tried(c);
    }
  for (int pass = 0; pass < 1; ++pass) {
    const Change base = at;
    for (int i = -kStartShears; i <= kStartShears; ++i) {
      Change c = base;
      c.shear_u = i;
      tried(c);
    }
    const Change u = at;
    for (int i = -kStartShears; i <= kStartShears; ++i) {
      Change c = u;
      c.shear_v = i;
      tried(c);
    }
    // The rows' scale over a wide range: a screen whose last rows are
    // black (a short last frame) shows an outline rows short.
    const Change v = at;
    for (int i = -kStartRowScales; i <= kStartRowScales; ++i) {
      Change c = v;
      c.rows = i;
      tried(c);
    }
    phases();
    // And the whole scale again, the rows' share kept.
    const Change w = at;
    for (int i = -kStartScales; i <= kStartScales; ++i) {
      Change c = w;
      c.scale = w.scale + i;
      c.rows = w.rows - i;
      tried(c);
    }
  }
  phases();
  const Change coarse = at;
  for (int k = -2; k <= 2; ++k)
    for (int t = -2; t <= 2; ++t) {
      Change c = coarse;
      c.scale += k / 3.0;
      c.turn += t / 3.0;
      tried(c);
    }
  return best;
}

LatticeFit refine_lattice(const GreenField& frame, const CameraMap& guess,
                          const LatticeSpan& span, double contrast) {
  const LatticeFit start = start_lattice(frame, guess, span, contrast);
  if (!start.fitted) return start;
  return grow_lattice(frame, start, span, contrast, 1);
}
