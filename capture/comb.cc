#include "capture/comb.h"

#include <algorithm>
#include <cmath>

double comb_score(const std::vector<double>& profile, double total,
                  double pitch, double& phase) {
  const double w = 2 * kPi / pitch;
  const double c = std::cos(w), s = std::sin(w);
  double zr = 1, zi = 0, sr = 0, si = 0;
  for (double v : profile) {
    sr += v * zr;
    si += v * zi;
    const double nr = zr * c + zi * s;
    zi = zi * c - zr * s;
    zr = nr;
  }
  phase = std::atan2(si, sr);
  return std::hypot(sr, si) / total;
}

namespace {

// Four doubles side by side: each lane's sums take the very steps
// comb_score() takes, whatever instructions carry them.
using Quad = double __attribute__((vector_size(32)));
constexpr std::size_t kQuadLanes = 4;
constexpr std::size_t kQuads = kCombLanes / kQuadLanes;
static_assert(kCombLanes % kQuadLanes == 0);

// The sums of kCombLanes combs over the |n| values of |profile|, each
// turning by (|c|, |s|) a step: the real parts into |sr|, the imaginary
// into |si|. One body for every build, vectorised as far as the target
// allows.
__attribute__((always_inline)) inline void comb_pass_body(
    const double* profile, std::size_t n, const double* c, const double* s,
    double* sr, double* si) {
  Quad qc[kQuads], qs[kQuads], zr[kQuads], zi[kQuads], qr[kQuads], qi[kQuads];
  for (std::size_t q = 0; q < kQuads; ++q)
    for (std::size_t l = 0; l < kQuadLanes; ++l) {
      qc[q][l] = c[q * kQuadLanes + l];
      qs[q][l] = s[q * kQuadLanes + l];
      zr[q][l] = 1;
      zi[q][l] = 0;
      qr[q][l] = 0;
      qi[q][l] = 0;
    }
  for (std::size_t i = 0; i < n; ++i) {
    const double v = profile[i];
    for (std::size_t q = 0; q < kQuads; ++q) {
      qr[q] += v * zr[q];
      qi[q] += v * zi[q];
      const Quad nr = zr[q] * qc[q] + zi[q] * qs[q];
      zi[q] = zi[q] * qc[q] - zr[q] * qs[q];
      zr[q] = nr;
    }
  }
  for (std::size_t q = 0; q < kQuads; ++q)
    for (std::size_t l = 0; l < kQuadLanes; ++l) {
      sr[q * kQuadLanes + l] = qr[q][l];
      si[q * kQuadLanes + l] = qi[q][l];
    }
}

void comb_pass(const double* profile, std::size_t n, const double* c,
               const double* s, double* sr, double* si) {
  comb_pass_body(profile, n, c, s, sr, si);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define SCANTAPE_AVX2_COMB_PASS 1
// The same pass for x86 processors with AVX2, four doubles an instruction
// (no fused multiply-add: each product is rounded as comb_score() rounds
// it); chosen at run time.
__attribute__((target("avx2"))) void comb_pass_avx2(const double* profile,
                                                    std::size_t n,
                                                    const double* c,
                                                    const double* s, double* sr,
                                                    double* si) {
  comb_pass_body(profile, n, c, s, sr, si);
}
#endif

}  // namespace

void comb_scores(const std::vector<double>& profile, double total,
                 std::span<const double> pitches, std::span<double> scores,
                 std::span<double> phases) {
#ifdef SCANTAPE_AVX2_COMB_PASS
  const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  for (std::size_t first = 0; first < pitches.size(); first += kCombLanes) {
    const std::size_t lanes = std::min(kCombLanes, pitches.size() - first);
    // A last pass of fewer pitches repeats its last pitch in the lanes
    // left over, whose sums are dropped.
    double c[kCombLanes], s[kCombLanes], sr[kCombLanes], si[kCombLanes];
    for (std::size_t l = 0; l < kCombLanes; ++l) {
      const double w = 2 * kPi / pitches[first + std::min(l, lanes - 1)];
      c[l] = std::cos(w);
      s[l] = std::sin(w);
    }
#ifdef SCANTAPE_AVX2_COMB_PASS
    if (avx2)
      comb_pass_avx2(profile.data(), profile.size(), c, s, sr, si);
    else
#endif
      comb_pass(profile.data(), profile.size(), c, s, sr, si);
    for (std::size_t l = 0; l < lanes; ++l) {
      phases[first + l] = std::atan2(si[l], sr[l]);
      scores[first + l] = std::hypot(sr[l], si[l]) / total;
    }
  }
}
