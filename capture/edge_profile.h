#ifndef SCANTAPE_CAPTURE_EDGE_PROFILE_H_
#define SCANTAPE_CAPTURE_EDGE_PROFILE_H_

// Where cell edges fall in a frame: the green channel's gradient summed
// along rows and columns, taken with SSE2 where the target has it. The grid
// search finds the cell pitch and phase in these profiles.

#include <vector>

#include "capture/frame_view.h"

// Edge strength along each axis of |frame|, the profiles the pitches are
// found in: columns[x] is how much the green channel changes between
// pixels x - 1 and x, summed over a spread of rows; rows[y] the same
// between rows y - 1 and y over a spread of columns. Index 0 is 0.
void edge_profiles(const FrameView& frame, std::vector<double>& columns,
                   std::vector<double>& rows);

// edge_profiles() taken pixel by pixel, the plain way: the same numbers, a
// check on the vector code.
void edge_profiles_per_pixel(const FrameView& frame,
                             std::vector<double>& columns,
                             std::vector<double>& rows);

#endif  // SCANTAPE_CAPTURE_EDGE_PROFILE_H_
