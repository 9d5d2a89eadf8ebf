/*
 * Turns the winning shot of each frame into a series file and runs the queue that makes rectified
 * captures while the series is written. series_files() goes first because it fills the job list;
 * start_capture_makers() then sizes the slots and starts the threads, and each job's file reaches
 * its bytes through take_capture(). Makers and writer share one CapturesAhead, whose counters,
 * slots and spare buffers change under its mutex once threads run. Captures made from a shot or
 * kept from a recording must decode as their frame and payload before they are used.
 */
#include "pick/series_captures.h"

#include <algorithm>
#include <functional>
#include <system_error>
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

// One shot of another form is enough to use all threads: with 16 threads, a list of plain BMPs
// gets 4 makers, and the same list with one PNG gets 16.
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
      // With |taken| 0 and |most_ahead| 8, jobs 0 to 7 may start; job 8 waits until the writer has
      // taken job 0.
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
    // Taken with the mutex released, so a maker held up here keeps neither the writer nor the
    // other makers from the queue.
    if (cost != 0) take_budget(*ahead.budget, cost);
    slot.ok = make_capture(ahead.jobs[job], picture, slot.bytes, slot.reason);
    done_with_picture(picture);
    // Given back only after done_with_picture(), so the cost stays counted for as long as the
    // picture is in use.
    if (cost != 0) give_budget(*ahead.budget, cost);
    // Set on failure too: the writer waits for |made| alone, then finds |ok| false and the reason.
    slot.made = true;
    {
      std::lock_guard<std::mutex> lock(ahead.mutex);
      ahead.slots[job] = std::move(slot);
    }
    // Makers and writer sleep on the same condition variable; waking just one could rouse a maker
    // and leave the writer asleep.
    ahead.changed.notify_all();
  }
}

bool take_capture(CapturesAhead& ahead, std::size_t job,
                  std::vector<std::uint8_t>& bytes, std::string& reason) {
  if (ahead.made_when_taken) {
    Frame picture;
    return make_capture(ahead.jobs[job], picture, bytes, reason);
  }
  std::unique_lock<std::mutex> lock(ahead.mutex);
  ahead.changed.wait(lock, [&] { return ahead.slots[job].made; });
  CapturesAhead::Slot slot = std::move(ahead.slots[job]);
  ahead.slots[job] = CapturesAhead::Slot{};
  ahead.slots[job].made = true;
  // Moves the makers' window on by one, which is why jobs must be taken in ascending order:
  // waiting first for a job beyond the window would never end.
  ahead.taken = job + 1;
  // After the swap the slot holds the writer's previous buffer. It is kept for reuse only at a
  // capture's full length, so an empty first buffer is dropped.
  bytes.swap(slot.bytes);
  if (slot.bytes.size() == kCaptureFileLength)
    ahead.spare.push_back(std::move(slot.bytes));
  lock.unlock();
  ahead.changed.notify_all();
  reason = std::move(slot.reason);
  return slot.ok;
}

bool kept_series_file(const std::shared_ptr<const KeptCaptures>& kept,
                      std::uint8_t frame, const Payload& payload,
                      SeriesFile& file, std::string& reason) {
  const KeptCapture* capture = kept_capture(*kept, frame, payload);
  if (capture == nullptr) {
    reason = "the capture of " + file.shot + " was not kept";
    return false;
  }
  // The kept file, read back whole, is checked before it is linked.
  std::vector<std::uint8_t> bytes;
  if (!kept_capture_bytes(*capture, bytes, reason)) return false;
  if (!capture_bytes_decode(bytes, frame, payload)) {
    reason = "the capture made from " + file.shot +
             " does not decode as frame " + std::to_string(frame);
    return false;
  }
  if (!capture->file.empty()) {
    file.shot = capture->file;
    file.made_by_run = true;
    return true;
  }
  // A capture that stayed in memory gives its bytes.
  file.capture = [kept, capture](std::vector<std::uint8_t>& made,
                                 std::string&) {
    // Copied, as the kept capture is const and stays whole; the function holds |kept| too, so that
    // |capture| stays valid until the writer asks.
    made = capture->bytes;
    return true;
  };
  return true;
}

bool series_files(const SeriesVerdict& verdict, const PileJudgement& pile,
                  const std::vector<std::string>& shots,
                  const std::string& prefix, unsigned digits,
                  const std::shared_ptr<const KeptCaptures>& kept,
                  const std::shared_ptr<CapturesAhead>& ahead,
                  std::vector<SeriesFile>& files, unsigned& painted,
                  std::string& problem) {
  files.clear();
  // Winners are indexed by frame number, from 1, and the number must fit the byte it is cast to
  // below.
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const std::uint32_t winner = verdict.winners[n].shot;
    // A winner is a shot the tally names: its look is held.
    const ShotLook* winner_look = shot_look(pile, winner);
    const ShotLook look = winner_look != nullptr ? *winner_look : ShotLook{};
    const std::string winner_name = shot_name(pile, shots, winner);
    const auto frame = static_cast<std::uint8_t>(n);
    const std::string name = series_name(prefix, digits, frame);
    if (look.form == ShotForm::kCapture) {
      files.push_back({winner_name, name, {}});
      continue;
    }
    if (look.form == ShotForm::kVideoFrame) {
      SeriesFile file{winner_name, name, {}};
      std::string reason;
      if (!kept_series_file(kept, frame,
                            winning_payload(pile.tally.frames[n], winner), file,
                            reason)) {
        problem = "cannot write " + name + ": " + reason;
        return false;
      }
      // Looked up again because kept_series_file() does not tell whether the capture was painted.
      const KeptCapture* capture = kept_capture(
          *kept, frame, winning_payload(pile.tally.frames[n], winner));
      if (capture != nullptr && capture->painted) ++painted;
      files.push_back(std::move(file));
      continue;
    }
    // Shots of other sizes or layouts are written as the capture scantape
    // reads, rectified at their size's geometry.
    const SizeGeometry* size =
        picture_size(pile.sizes, look.width, look.height);
    CaptureJob job;
    job.shot = winner_name;
    job.look = look;
    job.geometry = size != nullptr ? size->geometry : GridGeometry{};
    job.rule = size != nullptr ? size->rule : CellRule::kFixed;
    if (painted_rule(job.rule)) ++painted;
    // A stretch that indexes the list replaces the size's own geometry: with two stretches, 0 and
    // 1 do, while -1 or 2 leaves it as set above.
    if (size != nullptr && look.stretch >= 0 &&
        static_cast<std::size_t>(look.stretch) < size->stretches.size())
      job.geometry =
          size->stretches[static_cast<std::size_t>(look.stretch)].geometry;
    job.frame = frame;
    job.payload = winning_payload(pile.tally.frames[n], winner);
    // Jobs are numbered apart from frames: if frame 1 is a capture and frames 2 and 3 are PNGs,
    // frame 2 is job 0 and frame 3 job 1. The index stays good when the vector grows, where a
    // pointer would not.
    const std::size_t index = ahead->jobs.size();
    ahead->jobs.push_back(std::move(job));
    SeriesFile file{winner_name, name, {}};
    file.capture = [ahead, index](std::vector<std::uint8_t>& bytes,
                                  std::string& reason) {
      return take_capture(*ahead, index, bytes, reason);
    };
    files.push_back(std::move(file));
  }
  return true;
}

// |stop| is set under the mutex so that a maker about to sleep cannot miss it. A maker in the
// middle of a capture finishes it before the join returns.
CaptureMakers::~CaptureMakers() {
  {
    std::lock_guard<std::mutex> lock(ahead.mutex);
    ahead.stop = true;
  }
  ahead.changed.notify_all();
  for (std::thread& maker : threads) maker.join();
}

// |makers| must have been built on this same |ahead|, since its destructor stops that one, and
// |budget| must outlive the threads.
void start_capture_makers(CaptureMakers& makers,
                          const std::shared_ptr<CapturesAhead>& ahead,
                          unsigned jobs, PictureBudget& budget) {
  ahead->budget = &budget;
  // Done before any thread starts, as makers write into the slots by index; no job may be added
  // afterwards.
  ahead->slots.resize(ahead->jobs.size());
  const unsigned making = capture_makers(ahead->jobs, jobs);
  // With 16 judging threads, plain BMPs get 4 makers and 8 captures ahead; with 3, all 3 make and
  // the limit is 3.
  ahead->most_ahead = making < jobs ? kBmpCapturesAhead : jobs;
  for (unsigned t = 0; t < std::min<std::size_t>(making, ahead->jobs.size());
       ++t) {
    try {
      makers.threads.emplace_back(make_captures_ahead, std::ref(*ahead));
    } catch (const std::system_error&) {
      // Threads already started carry on with the whole list.
      break;
    }
  }
  // No thread: each capture is made when the writer takes it.
  ahead->made_when_taken = makers.threads.empty();
}
