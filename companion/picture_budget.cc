/*
 * Keeps a byte count under a mutex, with takers asleep until it has room.
 */
#include "companion/picture_budget.h"

void take_budget(PictureBudget& budget, std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(budget.mutex);
  budget.freed.wait(lock, [&] {
    return budget.held == 0 || budget.held + bytes <= budget.most_bytes;
  });
  budget.held += bytes;
}

void give_budget(PictureBudget& budget, std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(budget.mutex);
    budget.held -= bytes;
  }
  // Waiters want different amounts, so each must test again: a single one woken might still not
  // fit.
  budget.freed.notify_all();
}
