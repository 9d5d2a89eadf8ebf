#ifndef SCANTAPE_COMPANION_PICTURE_BUDGET_H_
#define SCANTAPE_COMPANION_PICTURE_BUDGET_H_

// Bounds the memory that whole pictures hold at once while threads read
// them side by side: a 3840 x 2160 frame is about 25 MB, so the threads
// take turns with large pictures while small ones are read together. Each
// companion gives its own limit and tells what a picture costs.

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The bytes held by the pictures being read, of at most |most_bytes|.
struct PictureBudget {
  explicit PictureBudget(std::uint64_t most) : most_bytes(most) {}
  PictureBudget(const PictureBudget&) = delete;
  PictureBudget& operator=(const PictureBudget&) = delete;
  const std::uint64_t most_bytes;
  std::uint64_t held = 0;
  std::mutex mutex;
  std::condition_variable freed;
};

// Waits until |bytes| fit beside what is held (or nothing is held: one
// picture is always let through, however large), then holds them.
void take_budget(PictureBudget& budget, std::uint64_t bytes);

// Gives back |bytes| taken by take_budget().
void give_budget(PictureBudget& budget, std::uint64_t bytes);

#endif  // SCANTAPE_COMPANION_PICTURE_BUDGET_H_
