#include "pick/series_captures.h"

#include <utility>

#include "capture/capture_file.h"

bool make_capture(const CaptureJob& job, Frame& picture,
                  std::vector<std::uint8_t>& bytes, std::string& reason) {
  if (!shot_capture(job.shot, job.look, job.geometry, picture, bytes, reason,
                    job.rule)) {
    reason = "cannot read " + job.shot + " again: " + reason;
    return false;
  }
  if (!capture_bytes_decode(bytes, job.frame, job.payload)) {
    reason = "the capture made from " + job.shot +
             " does not decode as frame " + std::to_string(job.frame);
    return false;
  }
  return true;
}

unsigned capture_makers(const std::vector<CaptureJob>& jobs, unsigned threads) {
  const bool rows_only =
      std::all_of(jobs.begin(), jobs.end(), [](const CaptureJob& job) {
        return job.look.form == ShotForm::kPlainBmp;
      });
  return rows_only ? std::min(threads, kBmpCaptureMakers) : threads;
}

void make_captures_ahead(CapturesAhead& ahead) {
  Frame picture;
  for (;;) {
    std::size_t job = 0;
    CapturesAhead::Slot slot;
    {
      std::unique_lock<std::mutex> lock(ahead.mutex);
      ahead.changed.wait(lock, [&] {
        return ahead.stop || ahead.next >= ahead.jobs.size() ||
               ahead.next < ahead.taken + ahead.most_ahead;
      });
      if (ahead.stop || ahead.next >= ahead.jobs.size()) return;
      job = ahead.next++;
      if (!ahead.spare.empty()) {
        slot.bytes = std::move(ahead.spare.back());
        ahead.spare.pop_back();
      }
    }
    // A plain BMP's capture is made from its rows: no whole picture.
    const ShotLook& look = ahead.jobs[job].look;
    const std::uint64_t cost =
        look.form == ShotForm::kPlainBmp ? 0 : picture_cost(look);
    if (cost != 0) take_budget(*ahead.budget, cost);
    slot.ok = make_capture(ahead.jobs[job], picture, slot.bytes, slot.reason);
    done_with_picture(picture);
    if (cost != 0) give_budget(*ahead.budget, cost);
    slot.made = true;
    {
      std::lock_guard<std::mutex> lock(ahead.mutex);
      ahead.slots[job] = std::move(slot);
    }
    ahead.changed.notify_all();
  }
}

bool take_capture(CapturesAhead& ahead, std::size_t job,
                  std::vector<std::uint8_t>& bytes, std::string& reason) {
  std::unique_lock<std::mutex> lock(ahead.mutex);
  ahead.changed.wait(lock, [&] { return ahead.slots[job].made; });
  CapturesAhead::Slot slot = std::move(ahead.slots[job]);
  ahead.slots[job] = CapturesAhead::Slot{};
  ahead.slots[job].made = true;
  ahead.taken = job + 1;
  bytes.swap(slot.bytes);
  if (slot.bytes.size() == kCaptureFileLength)
    ahead.spare.push_back(std::move(slot.bytes));
  lock.unlock();
  ahead.changed.notify_all();
  reason = std::move(slot.reason);
  return slot.ok;
}
