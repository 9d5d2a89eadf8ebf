#ifndef SCANTAPE_CAPTURE_LATTICE_FIT_H_
#define SCANTAPE_CAPTURE_LATTICE_FIT_H_

// Fits the lattice of a screen's cells in a camera's picture: where the
// edges between a green and a black cell fall, measured along the lattice
// that a first guess gives, are correspondences (the edge lies on the line
// u = i, or v = j, of cell coordinates), and a homography with one radial
// lens term is fitted to them by least squares, first on the cells near
// the screen's centre, then outward, measuring again at each step with the
// lattice fitted so far.
//
// Cell coordinates: cell (i, j) of the lattice covers [i, i + 1) x [j, j +
// 1); a "cell map" is a CameraMap whose canonical side is cell coordinates.

#include <cstdint>
#include <vector>

#include "capture/camera_map.h"
#include "capture/frame_view.h"

// The greenness of a picture (green over the larger of red and blue),
// summed over the 3 x 3 pixels about each, so that a display's sub-pixel
// stripes, seen finer than the camera's pixels, beat into no pattern of
// their own; the picture's outermost pixels have none. Worked out once a
// search over the whole picture (|sums|), or, where few points are
// measured, summed at each point from |picture| as it is asked for.
struct GreenField {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::int16_t> sums;
  FrameView picture;
};

// The whole field of |frame|, worked out once.
void green_field(const FrameView& frame, GreenField& field);

// The field of |frame| summed point by point as it is asked for: for
// following a lattice already known, which measures a few thousand points
// and needs no field of millions.
void green_points(const FrameView& frame, GreenField& field);

// The field's greenness (the mean of the 3 x 3 pixels) at picture point
// |p|; |inside| false and 0 outside the picture.
double field_greenness(const GreenField& field, const MapPoint& p,
                       bool& inside);

// One measured edge: picture point |at| lies on cell coordinate |value| of
// axis u (|along_u|, a vertical edge) or v.
struct LatticeEdge {
  MapPoint at;
  bool along_u = true;
  double value = 0;
};

// The part of the lattice fitted: cells [u0, u1) x [v0, v1), and the
// centre the fit starts from.
struct LatticeSpan {
  int u0 = 0, u1 = 40, v0 = 0, v1 = 25;
  double centre_u = 20, centre_v = 12.5;
  // Each line of the lattice is measured across one cell in this many:
  // every line still has its edges, spread along it.
  int step = 1;
};

// Measures the edges of |span| within |radius| cells of its centre at
// |cell_map|: each where greenness crosses midway between the two cells'
// levels, once, the two differing by at least |contrast|.
void measure_edges(const GreenField& frame, const CameraMap& cell_map,
                   const LatticeSpan& span, double radius, double contrast,
                   std::vector<LatticeEdge>& edges);

// What a fit gave: the cell map, and the root mean square of the edges'
// distances from their lines, in cells, with how many edges were used.
struct LatticeFit {
  bool fitted = false;
  CameraMap cell_map;
  double rms_cells = 0;
  int edges = 0;
  // Of them, those within 0.05 of a cell of their lines.
  int tight = 0;
};

// Fits |cell_map| to |edges| (its affine part; its perspective when
// |with_perspective|, the lens when |with_lens|), dropping edges far from
// the fit and fitting again.
LatticeFit fit_lattice(const CameraMap& cell_map,
                       const std::vector<LatticeEdge>& edges,
                       bool with_perspective, bool with_lens);

// The fit's stages, each over edges further from the centre.
constexpr std::size_t kLatticeStages = 5;

// The stages from |first_stage| on (radii 3, 5, 9 and 15 cells, then all)
// from a lattice already fitted near the centre, or over a new span, then
// every edge measured once more at the fit and fitted again. From stage
// kLatticeStages, that last step alone: for a lattice already within a
// fraction of a cell everywhere.
LatticeFit grow_lattice(const GreenField& frame, const LatticeFit& start,
                        const LatticeSpan& span, double contrast,
                        std::size_t first_stage);

#endif  // SCANTAPE_CAPTURE_LATTICE_FIT_H_
