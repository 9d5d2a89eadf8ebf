#ifndef SCANTAPE_CAPTURE_LATTICE_START_H_
#define SCANTAPE_CAPTURE_LATTICE_START_H_

// The first lattice of a candidate cell area, near its centre: the pitch on
// each axis from where edges fall (their Fourier terms along lines through
// the centre), then the outline's guess changed about the centre (the
// lattice's phase, its scale and turn, each axis's shear, the rows' scale)
// and the change that the most edges agree with kept; an outline whose
// corner or last rows are black misses cells, and its guess is off by as
// much. Then the whole fit outward (grow_lattice()).

#include "capture/camera_map.h"
#include "capture/lattice_fit.h"

// The lattice near the centre of |span| from |guess|: fitted on the edges
// within a few cells, affine; not fitted when no change of the guess finds
// edges that agree.
LatticeFit start_lattice(const GreenField& frame, const CameraMap& guess,
                         const LatticeSpan& span, double contrast);

// The whole fit from a first guess: measured and fitted from the centre
// outward over |span|.
LatticeFit refine_lattice(const GreenField& frame, const CameraMap& guess,
                          const LatticeSpan& span, double contrast);

#endif  // SCANTAPE_CAPTURE_LATTICE_START_H_
