#ifndef SCANTAPE_CAPTURE_GRID_PITCH_H_
#define SCANTAPE_CAPTURE_GRID_PITCH_H_

// Where the grid may lie, estimated from where cell edges fall: on each
// axis, the cell pitches whose combs best explain the edge profile, each
// with its best placements of the cells. The grid search refines these
// estimates into geometries that decode.

#include <vector>

#include "capture/grid_geometry.h"

// Scales tried on each axis, frame pixels per canonical pixel.
constexpr double kLeastGridScale = 0.5;
constexpr double kMostGridScale = 7.0;

// A way the grid may lie on one axis: cell pitch and where cell 0 begins,
// in frame pixels.
struct AxisCandidate {
  double pitch = 0;
  double origin = 0;
  double score = 0;
};

// The likely pitches of an axis of |cells| cells, canonical pitch
// |canonical|, best first; each with its best placements. |best_score| is
// the best comb's score.
std::vector<AxisCandidate> axis_candidates(const std::vector<double>& profile,
                                           int cells, double canonical,
                                           double& best_score);

// The geometry that places the cells as |x| and |y| do.
GridGeometry geometry_of(const AxisCandidate& x, const AxisCandidate& y);

// The scale of |g| lies within the scales tried, on both axes.
bool scale_in_range(const GridGeometry& g);

#endif  // SCANTAPE_CAPTURE_GRID_PITCH_H_
