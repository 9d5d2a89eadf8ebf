#ifndef SCANTAPE_CAPTURE_COMB_H_
#define SCANTAPE_CAPTURE_COMB_H_

// How well a comb of edges every so many pixels explains an edge profile:
// the profile's Fourier component at that pitch. Many pitches are scored in
// one pass, with AVX2 where the processor has it, to the very bits of one
// pitch scored alone.

#include <cstddef>
#include <span>
#include <vector>

// Phases are in radians.
constexpr double kPi = 3.14159265358979323846;

// How well edges every |pitch| explain |profile| (0 to 1, |total| being the
// profile's sum), and the phase of the comb that does it best, in radians.
double comb_score(const std::vector<double>& profile, double total,
                  double pitch, double& phase);

// The pitches comb_scores() scores in one pass over a profile: their sums
// run side by side, so that the processor need not wait on one sum's last
// step before the next.
constexpr std::size_t kCombLanes = 8;

// comb_score() of each of |pitches|, into |scores| and |phases|: the same
// values, each sum taken by the same steps, in one pass over the profile
// per kCombLanes pitches.
void comb_scores(const std::vector<double>& profile, double total,
                 std::span<const double> pitches, std::span<double> scores,
                 std::span<double> phases);

#endif  // SCANTAPE_CAPTURE_COMB_H_
