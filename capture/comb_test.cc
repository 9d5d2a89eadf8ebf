#include "capture/comb.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Pitches scored side by side score exactly as each alone: every score
// and phase equal to the last bit, for runs of pitches that fill whole
// passes and leave some over, on an edge profile with a grid and on noise.
TEST(CombTest, CombScoresSideBySideEqualEachAlone) {
  std::mt19937 generator(5);
  std::vector<double> grid(720), noise(577);
  for (std::size_t i = 0; i < grid.size(); ++i)
    grid[i] =
        (i % 18 == 3 ? 900.0 : 0.0) + static_cast<double>(generator() % 40);
  for (double& v : noise) v = static_cast<double>(generator() % 1000);
  for (const std::vector<double>* profile : {&grid, &noise}) {
    double total = 0;
    for (double v : *profile) total += v;
    for (std::size_t count :
         {std::size_t{1}, kCombLanes - 1, kCombLanes, 3 * kCombLanes + 5}) {
      std::vector<double> pitches, scores(count, -1), phases(count, -9);
      for (std::size_t k = 0; k < count; ++k)
        pitches.push_back(6.0 * std::pow(1.00625, static_cast<double>(k)));
      comb_scores(*profile, total, pitches, scores, phases);
      for (std::size_t k = 0; k < count; ++k) {
        double phase = 0;
        const double score = comb_score(*profile, total, pitches[k], phase);
        EXPECT_EQ(scores[k], score) << count << " pitches, pitch " << k;
        EXPECT_EQ(phases[k], phase) << count << " pitches, pitch " << k;
      }
    }
  }
  // The grid's own pitch scores far above a pitch between its harmonics.
  double phase = 0;
  double total = 0;
  for (double v : grid) total += v;
  EXPECT_GT(comb_score(grid, total, 18, phase),
            4 * comb_score(grid, total, 18 * 1.37, phase));
}

}  // namespace
