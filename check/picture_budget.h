#ifndef SCANTAPE_CHECK_PICTURE_BUDGET_H_
#define SCANTAPE_CHECK_PICTURE_BUDGET_H_

// Bounds the memory that checking pictures holds at once: a 3840 x 2160
// frame is about 25 MB, held as the file's bytes, the decoder's picture
// and the frame, so the workers take turns with large pictures while
// small ones are checked side by side.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

// Bytes that the pictures being checked may hold at once. A picture that
// needs more is checked alone.
constexpr std::size_t kPictureBudgetBytes = std::size_t{48} << 20;

// The most bytes checking file |name| holds at once, from its length and
// the picture size its header announces: the file and two copies of the
// picture, plus an overlay |overlay_scale| times as wide and high when
// |overlay_scale| is above 0 (or frame_overlay_scale() times, when that is
// more). A file whose size cannot be told costs the
// whole budget.
std::size_t picture_cost(const std::string& name, int overlay_scale);

// The bytes held by the pictures being checked.
struct PictureBudget {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t held = 0;
};

// Waits until |cost| fits beside what is held (or nothing is held), then
// holds it.
void take_budget(PictureBudget& budget, std::size_t cost);

// Gives back |cost| taken by take_budget().
void give_budget(PictureBudget& budget, std::size_t cost);

#endif  // SCANTAPE_CHECK_PICTURE_BUDGET_H_
