#ifndef SCANTAPE_CAPTURE_CAMERA_SCREEN_H_
#define SCANTAPE_CAPTURE_CAMERA_SCREEN_H_

// Where a screen's cell area may lie in a camera's picture, found on a
// reduced copy: the greenest pixels (green over the larger of red and
// blue, split from the rest where the picture's own histogram splits),
// joined into areas across the black cells between them, each area's
// outline taken as the quadrilateral of greatest area on its hull. A green
// object in the room (a plant, a poster) is an area too: the lattice fit
// that follows tells a screen from it.

#include <array>
#include <cstdint>
#include <vector>

#include "capture/camera_map.h"
#include "capture/frame_view.h"

// The reduced copy is at most this many pixels on its longer side.
constexpr std::int32_t kScreenSearchSide = 1024;

// A candidate cell area: its corners in picture pixels, clockwise as seen
// (top left first when the screen stands upright), and how many green
// pixels of the reduced copy it holds.
struct ScreenQuad {
  std::array<MapPoint, 4> corners;
  int green = 0;
};

// The factor by which a |width| x |height| picture is reduced for the
// search: whole pixels of the picture to one of the copy.
std::int32_t screen_reduction(std::int32_t width, std::int32_t height);

// The width in picture pixels of the cells of a screen whose cell area is
// |quad|: 40 x 25 cells, turned either way, the narrower of the two
// counts (an area joined to a green object beside it is too wide, never
// too narrow).
double quad_cell(const ScreenQuad& quad);

// The candidate cell areas of |frame|, the greenest first, at most
// |most|, found on its copy reduced |reduction| times. Green is joined
// across about a fiftieth of the picture, or, given the |cell| width (in
// picture pixels) that the areas are looked for at, across two cells:
// the runs of black cells of a screen far from the camera are short, and
// so is the border that parts them from a green object beside it.
std::vector<ScreenQuad> find_screens(const FrameView& frame,
                                     std::int32_t reduction, std::size_t most,
                                     double cell = 0);

#endif  // SCANTAPE_CAPTURE_CAMERA_SCREEN_H_
