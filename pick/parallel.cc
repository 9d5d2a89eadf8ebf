/*
 * Shares the indices below a count among worker threads through one atomic counter, so a thread
 * that meets quick items takes more of them. The calling thread meanwhile sleeps on a condition
 * variable, waking about every 100 ms for the tick, and joins the workers once the running count
 * is zero. If no worker could be started, it runs the same loop itself, without ticks.
 */
#include "pick/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "pick/platform.h"

namespace {

// How often the calling thread is told how far the work has come.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace

void run_parallel(
    std::uint32_t count, unsigned jobs,
    const std::function<void(std::uint32_t, SourceBuffers&)>& work,
    const std::function<void()>& tick) {
  std::atomic<std::uint32_t> next{0};
  std::atomic<unsigned> running{0};
  std::mutex mutex;
  std::condition_variable finished;
  const auto loop = [&](SourceBuffers& buffers) {
    for (;;) {
      // Asked before an index is taken, so work already begun is finished.
      if (stop_requested()) return;
      const std::uint32_t index = next.fetch_add(1);
      if (index >= count) return;
      work(index, buffers);
    }
  };
  // At least one thread and no more than there are items: 8 jobs for 3 items give 3 threads, and a
  // count of 0 gives 1.
  const unsigned threads =
      std::max(1u, std::min<unsigned>(jobs, std::max(1u, count)));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    std::shared_ptr<SourceBuffers> buffers(new (std::nothrow) SourceBuffers);
    if (!buffers) break;
    // Raised before the thread exists; a worker that finished first would otherwise wrap the
    // unsigned count below zero.
    ++running;
    try {
      workers.emplace_back([&, buffers] {
        loop(*buffers);
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_all();
      });
    } catch (const std::system_error&) {
      --running;
      break;  // Judge on the threads there are.
    }
  }
  if (workers.empty()) {
    // No thread could be started: work here, with one set of buffers.
    std::unique_ptr<SourceBuffers> buffers(new (std::nothrow) SourceBuffers);
    if (buffers) loop(*buffers);
  } else {
    std::unique_lock<std::mutex> lock(mutex);
    while (running != 0) {
      finished.wait_for(lock, kProgressInterval);
      if (tick) {
        // The tick runs without the mutex, so a slow one does not hold up workers that are
        // finishing.
        lock.unlock();
        tick();
        lock.lock();
      }
    }
  }
  for (std::thread& worker : workers) worker.join();
}
