#ifndef SCANTAPE_CHECK_PICTURE_BUDGET_H_
#define SCANTAPE_CHECK_PICTURE_BUDGET_H_

// Bounds the memory that checking pictures holds at once: a 3840 x 2160
// frame is about 25 MB, held as the file's bytes, the decoder's picture
// and the frame, so the workers take turns with large pictures while
// small ones are checked side by side.

#include <cstddef>
#include <string>

#include "companion/picture_budget.h"

// Bytes that the pictures being checked may hold at once, the limit of
// their PictureBudget. A picture that needs more is checked alone.
constexpr std::size_t kPictureBudgetBytes = std::size_t{48} << 20;

// The most bytes checking file |name| holds at once, from its length and
// the picture size its header announces: the file and two copies of the
// picture, plus an overlay |overlay_scale| times as wide and high when
// |overlay_scale| is above 0 (or frame_overlay_scale() times, when that is
// more). A file whose size cannot be told costs the
// whole budget.
std::size_t picture_cost(const std::string& name, int overlay_scale);

#endif  // SCANTAPE_CHECK_PICTURE_BUDGET_H_
