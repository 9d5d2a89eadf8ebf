#include "pick/pick_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "companion/shown_name.h"
#include "pick/platform.h"
#include "pick/series_writer.h"
#include "pick/shot_judge.h"
#include "pick/shot_list.h"

namespace {

constexpr const char* kProgram = "scantape-pick: ";
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// What the judging threads share; |mutex| guards everything but |next|.
struct SharedPile {
  const std::vector<std::string>* shots = nullptr;
  PileJudgement* pile = nullptr;
  std::atomic<std::uint32_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::uint32_t judged = 0;
};

void judge_shots(SharedPile& shared, ShotBuffers& buffers) {
  const auto total = static_cast<std::uint32_t>(shared.shots->size());
  for (;;) {
    // A stop signal ends judging at the next shot; nothing is written.
    if (stop_requested()) return;
    const std::uint32_t shot = shared.next.fetch_add(1);
    if (shot >= total) return;
    const ShotVerdict verdict = judge_shot((*shared.shots)[shot], buffers);
    std::lock_guard<std::mutex> lock(shared.mutex);
    PileJudgement& pile = *shared.pile;
    switch (verdict.kind) {
      case ShotKind::kCounts:
        ++pile.counted;
        tally_shot(pile.tally, verdict.frame, buffers.judgement.payload, shot);
        break;
      case ShotKind::kDoesNotDecode:
        ++pile.not_decoding;
        break;
      case ShotKind::kNotCapture:
        pile.not_captures.shots.add(shot);
        break;
      case ShotKind::kUnreadable:
        pile.unreadable.shots.add(shot);
        break;
    }
    if (++shared.judged == total) shared.finished.notify_all();
  }
}

// A judging thread's own buffers, made before it starts.
void judging_thread(SharedPile& shared, std::unique_ptr<ShotBuffers> buffers) {
  judge_shots(shared, *buffers);
}

// A path as report lines show it: control characters escaped. Where the
// backslash is the directory separator (Windows), it stays one, between
// parts shown each on its own.
std::string shown_path(const std::string& path) {
  if (std::filesystem::path::preferred_separator != '\\')
    return shown_name(path);
  std::string shown;
  for (std::size_t at = 0;;) {
    const std::size_t end = path.find('\\', at);
    shown += shown_name(std::string_view(path).substr(
        at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return shown;
    shown += '\\';
    at = end + 1;
  }
}

std::string plural(std::uint32_t count, const std::string& one,
                   const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "a, b, c and 4 more" for the first shots of |first|.
std::string shot_names(const FirstShots& first,
                       const std::vector<std::string>& shots) {
  std::string text;
  for (std::size_t i = 0; i < first.named; ++i) {
    if (i > 0) text += ", ";
    text += shown_path(shots[first.shots[i]]);
  }
  if (first.count > first.named)
    text += " and " + std::to_string(first.count - first.named) + " more";
  return text;
}

// Names the first few faulty shots with the reason of each, found again:
// only these few are read a second time, so nothing per shot is kept.
std::string fault_names(const ShotFaults& faults,
                        const std::vector<std::string>& shots) {
  std::unique_ptr<ShotBuffers> buffers(new (std::nothrow) ShotBuffers);
  std::string text;
  for (std::size_t i = 0; i < faults.shots.named; ++i) {
    const std::string& name = shots[faults.shots.shots[i]];
    if (i > 0) text += ", ";
    text += shown_path(name);
    if (buffers) text += " (" + judge_shot(name, *buffers).reason + ")";
  }
  if (faults.shots.count > faults.shots.named)
    text += " and " + std::to_string(faults.shots.count - faults.shots.named) +
            " more";
  return text;
}

void report_pile(const PileJudgement& pile, const ShotList& list,
                 std::ostream& out) {
  const std::vector<std::string>& shots = list.shots;
  out << "Judged "
      << plural(static_cast<std::uint32_t>(shots.size()), "shot", "shots")
      << ": " << pile.counted << " counted";
  if (pile.not_decoding != 0)
    out << ", " << pile.not_decoding
        << " do not decode (screens being redrawn, or damaged)";
  if (pile.not_captures.shots.count != 0)
    out << ", " << pile.not_captures.shots.count << " not captures";
  if (pile.unreadable.shots.count != 0)
    out << ", " << pile.unreadable.shots.count << " cannot be read";
  out << "\n";
  if (list.same_file != 0)
    out << plural(list.same_file, "name is", "names are")
        << " the same file as another shot, counted once\n";
  if (pile.not_captures.shots.count != 0)
    out << "Not captures: " << fault_names(pile.not_captures, shots) << "\n";
  if (pile.unreadable.shots.count != 0)
    out << "Cannot be read: " << fault_names(pile.unreadable, shots) << "\n";
}

void report_incomplete(const SeriesVerdict& verdict,
                       const std::vector<std::string>& shots,
                       std::ostream& err) {
  for (const MissingFrame& m : verdict.missing) {
    err << kProgram << "frame " << int{m.frame} << " is missing: no shot of it";
    if (m.before != kNoShot)
      err << " after " << shown_path(shots[m.before]) << " (the last of frame "
          << int{m.before_frame} << ")";
    if (m.before != kNoShot && m.after != kNoShot) err << " and";
    if (m.after != kNoShot)
      err << " before " << shown_path(shots[m.after]) << " (the first of frame "
          << int{m.after_frame} << ")";
    err << "\n";
  }
  for (const AmbiguousFrame& a : verdict.ambiguous) {
    const auto payloads =
        static_cast<std::uint32_t>(a.competing.size()) + a.more;
    err << kProgram << "frame " << int{a.frame} << " is ambiguous: ";
    if (a.reason == Ambiguity::kTie)
      err << payloads << " payloads are each in "
          << plural(a.competing[0].count, "shot", "shots") << ": ";
    else
      err << "each of its " << plural(payloads, "payload is", "payloads is")
          << " the top rows of one screen over the rest of another, as a "
             "screen caught while redrawn shows: ";
    for (std::size_t i = 0; i < a.competing.size(); ++i) {
      if (i > 0) err << " against ";
      err << "(" << shot_names(a.competing[i], shots) << ")";
    }
    if (a.more != 0)
      err << " and " << plural(a.more, "more payload", "more payloads");
    err << "\n";
  }
  err << kProgram << "the series is not complete: nothing written\n";
}

std::string right_aligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

void report_table(const SeriesVerdict& verdict, const Tally& tally,
                  const std::vector<std::string>& shots, std::ostream& out) {
  std::size_t width = 6;
  for (std::size_t n = 1; n <= verdict.highest; ++n)
    width = std::max(width, shown_path(shots[verdict.winners[n].shot]).size());
  out << "frame  shots  winner" << std::string(width - 6, ' ')
      << "  outvoted\n";
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const FrameWinner& w = verdict.winners[n];
    const std::string name = shown_path(shots[w.shot]);
    out << right_aligned(std::to_string(n), 5) << "  "
        << right_aligned(std::to_string(tally.frames[n].shots), 5) << "  "
        << name << std::string(width - name.size(), ' ') << "  "
        << right_aligned(std::to_string(w.outvoted), 8) << "\n";
  }
}

// Draws the progress line in place on a terminal.
struct ProgressLine {
  std::ostream* err = nullptr;
  std::size_t drawn = 0;
  void draw(const std::string& line) {
    std::string text = "\r" + line;
    if (line.size() < drawn) text += std::string(drawn - line.size(), ' ');
    drawn = std::max(drawn, line.size());
    *err << text << std::flush;
  }
  void clear() {
    if (drawn != 0)
      *err << "\r" << std::string(drawn, ' ') << "\r" << std::flush;
  }
};

}  // namespace

std::string progress_line(std::uint32_t judged, std::uint32_t total,
                          std::uint8_t frames_in_a_row) {
  std::string line =
      std::to_string(judged) + "/" + std::to_string(total) + " shots, ";
  if (frames_in_a_row == 0) return line + "no frame found from 1 on yet";
  if (frames_in_a_row == 1) return line + "frame 1 found";
  return line + "frames 1-" + std::to_string(frames_in_a_row) + " found";
}

void judge_pile(const std::vector<std::string>& shots, unsigned jobs,
                PileJudgement& pile, const JudgingProgress& progress) {
  SharedPile shared;
  shared.shots = &shots;
  shared.pile = &pile;
  const auto total = static_cast<std::uint32_t>(shots.size());
  if (progress) progress(0, total, 0);
  const unsigned threads =
      std::max(1u, std::min<unsigned>(jobs, std::max(1u, total)));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    std::unique_ptr<ShotBuffers> buffers(new (std::nothrow) ShotBuffers);
    if (!buffers) break;
    try {
      workers.emplace_back(judging_thread, std::ref(shared),
                           std::move(buffers));
    } catch (const std::system_error&) {
      break;  // Judge on the threads there are.
    }
  }
  if (workers.empty()) {
    // No thread could be started: judge here, with one set of buffers.
    std::unique_ptr<ShotBuffers> buffers(new (std::nothrow) ShotBuffers);
    if (buffers) judge_shots(shared, *buffers);
  } else if (progress) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
      shared.finished.wait_for(lock, kProgressInterval);
      const std::uint32_t judged = shared.judged;
      const std::uint8_t found = frames_found_in_a_row(pile.tally);
      lock.unlock();
      progress(judged, total, found);
      if (judged == total || stop_requested()) break;
      lock.lock();
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (workers.empty() && progress)
    progress(shared.judged, total, frames_found_in_a_row(pile.tally));
}

int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err) {
  const ShotList list = list_shots(options.shots);
  for (const ShotListFault& fault : list.faults)
    err << kProgram << "cannot list directory " << shown_path(fault.name)
        << ": " << fault.reason << "\n";
  std::string problem;
  if (!check_series_names(options.prefix, options.digits, list.shots,
                          options.force, problem)) {
    // The problem names series files and shots: shown escaped, as names.
    err << kProgram << shown_path(problem) << "\n";
    return kPickFailed;
  }

  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  auto pile = std::make_unique<PileJudgement>();
  ProgressLine line;
  line.err = &err;
  JudgingProgress progress;
  if (terminal)
    progress = [&line](std::uint32_t judged, std::uint32_t total,
                       std::uint8_t found) {
      line.draw(progress_line(judged, total, found));
    };
  judge_pile(list.shots, jobs, *pile, progress);
  line.clear();
  if (stop_requested()) return kPickFailed;

  report_pile(*pile, list, out);
  if (pile->counted == 0) {
    out << std::flush;
    err << kProgram << "no shot is a capture that decodes: nothing written\n";
    return kPickFailed;
  }
  const SeriesVerdict verdict = judge_series(pile->tally);
  if (!verdict.complete()) {
    out << std::flush;
    report_incomplete(verdict, list.shots, err);
    return kPickFailed;
  }

  std::vector<SeriesFile> files;
  for (std::size_t n = 1; n <= verdict.highest; ++n)
    files.push_back({list.shots[verdict.winners[n].shot],
                     series_name(options.prefix, options.digits,
                                 static_cast<std::uint8_t>(n))});
  // The whole report is written before the series is put in place.
  SeriesPlan plan;
  plan.every_name = every_series_name(options.prefix, options.digits);
  plan.ready = [&](const SeriesWritten& made) {
    report_table(verdict, pile->tally, list.shots, out);
    out << "Wrote " << shown_path(files.front().name);
    if (files.size() > 1) out << " to " << shown_path(files.back().name);
    out << ": ";
    if (made.links != 0) out << plural(made.links, "hard link", "hard links");
    if (made.links != 0 && made.copies != 0) out << ", ";
    if (made.copies != 0) out << plural(made.copies, "copy", "copies");
    out << "\n";
    if (verdict.highest < kMostFrames)
      out << "Frames above " << int{verdict.highest}
          << ", if the sender sent any, cannot be seen in the shots.\n";
    if (has_control_characters(options.prefix)) {
      // Typed as shown, the escaped prefix would name other files.
      out << "scantape answers cannot be typed: the series names hold "
             "control characters; rename the series files first, then "
             "answer scantape with their new prefix, "
          << options.digits << " and " << int{verdict.highest} << "\n";
    } else {
      out << "scantape answers: " << options.prefix << " " << options.digits
          << " " << int{verdict.highest} << "\n"
          << "then a K7 file name and the load and exec addresses, such as: "
             "prog 8192 8192\n";
    }
    return static_cast<bool>(out << std::flush);
  };
  const SeriesWritten written =
      write_series(files, options.copy, options.force, plan);
  const std::string killed_run = killed_run_note(written);
  if (!killed_run.empty()) err << kProgram << killed_run << "\n";
  if (!written.ok) {
    out << std::flush;
    err << kProgram << shown_path(written.problem)
        << (written.in_use  ? "; nothing written\n"
            : options.force ? "; the old series is kept as it was\n"
                            : "; no series file left\n");
    return kPickFailed;
  }
  return kPickDone;
}
