/*
 * Carries a complete verdict to disk, first as the series and then, if asked for, as the K7. The
 * series path lists the files, starts threads that make captures ahead, takes the series' lock
 * unless it is already held, and then writes, reports and swaps in that order. One result record
 * collects the outcome of each step, so a refusal at any of them is reported in the same place.
 * The K7 path does not read the series back: it joins the winning payloads in frame order.
 */
#include "pick/pick_write.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "capture/frame_decoder.h"
#include "cassette/k7_writer.h"
#include "companion/picture_budget.h"
#include "pick/pick_report.h"
#include "pick/series_captures.h"
#include "pick/series_names.h"

namespace {

// What the report of |files| says beside its frames.
WrittenWords written_words(const PickOptions& options, const PickTarget& target,
                           const std::vector<SeriesFile>& files,
                           unsigned painted, bool cut_short) {
  WrittenWords words;
  words.series_shown = target.series_shown;
  // An empty list has no front or back, so both names then stay as they were built.
  if (!files.empty()) {
    words.first = files.front().name;
    words.last = files.back().name;
  }
  words.painted = painted;
  words.cut_short = cut_short;
  words.k7 = !target.k7_file.empty();
  words.prefix = options.prefix;
  words.digits = options.digits;
  return words;
}

}  // namespace

bool hold_series(KeptCaptures& kept, const std::string& first,
                 SeriesWritten& refused, std::ostream& err) {
  unsigned removed = 0;
  // On failure the reason is already in the caller's record, and nothing is said here.
  if (!lock_kept_captures(kept, first, refused.in_use, refused.problem,
                          removed))
    return false;
  if (removed != 0)
    err << kProgram << "removed "
        << plural(removed, "kept capture", "kept captures")
        << " left by an earlier run that was killed\n";
  return true;
}

bool write_pick_series(const PickOptions& options, const PickTarget& target,
                       const SeriesVerdict& verdict, const PileJudgement& pile,
                       const std::vector<std::string>& pictures, bool cut_short,
                       const std::shared_ptr<KeptCaptures>& kept, unsigned jobs,
                       std::ostream& out, std::ostream& err) {
  // Captures painted from classified cells, named so in the report.
  unsigned painted = 0;
  // Shared by the file list and the threads that make the captures, so it must exist before either
  // is set up.
  auto ahead = std::make_shared<CapturesAhead>();
  std::vector<SeriesFile> files;
  SeriesWritten written;
  if (!series_files(verdict, pile, pictures, target.prefix, target.digits, kept,
                    ahead, files, painted, written.problem)) {
    report_not_written(written, options.force, out, err);
    return false;
  }
  // The captures are made on the judging threads while the writer writes.
  PictureBudget budget(kPictureBudgetBytes);
  // Declared after the budget, so it is destroyed before it, on every return from here on.
  CaptureMakers makers(*ahead);
  start_capture_makers(makers, ahead, jobs, budget);
  const WrittenWords words =
      written_words(options, target, files, painted, cut_short);
  const std::string first = series_name(target.prefix, target.digits, 1);
  // With recordings the series was locked before judging, and the test on the left keeps it from
  // being locked twice. If the lock is refused, the block is skipped and the reason stays in the
  // record.
  if (kept->locked || hold_series(*kept, first, written, err)) {
    SeriesWrite write;
    if (make_series(files, options.copy, options.force, write)) {
      // The whole report is written before the series is put in place.
      if (!report_written(verdict, pile, pictures, words, write.written, out))
        give_up_series(write,
                       "the series was not put in place, as the report could "
                       "not be written");
      else if (move_old_series_aside(
                   every_series_name(target.prefix, target.digits),
                   options.force, write))
        put_series_in_place(write);
    }
    // Copied only inside this branch, as an untouched write record would otherwise replace the
    // reason for a refused lock.
    written = write.written;
  }
  // Told whether or not the series was written.
  const std::string killed_run = killed_run_note(written);
  if (!killed_run.empty()) err << kProgram << killed_run << "\n";
  if (!written.ok) {
    report_not_written(written, options.force, out, err);
    return false;
  }
  return true;
}

bool write_pick_k7(const PickOptions& options, const SeriesVerdict& verdict,
                   const PileJudgement& pile) {
  // Sized for every frame from 1 to the highest, so the verdict must be complete: run_pick()
  // returns earlier when it is not. The cast makes the product a size_t.
  std::vector<std::uint8_t> data(std::size_t{verdict.highest} * kPayloadBytes);
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    // Tally and winners are both indexed by frame number, so slot 0 is passed over.
    const Payload payload =
        winning_payload(pile.tally.frames[n], verdict.winners[n].shot);
    // Frame numbers start at 1 and offsets at 0: frame 1 lands at 0, frame 3 at twice
    // kPayloadBytes.
    std::copy(
        payload.begin(), payload.end(),
        data.begin() + static_cast<std::ptrdiff_t>((n - 1) * kPayloadBytes));
  }
  // Uses the same base name from which settle_target() built the K7 name it checked.
  return write_k7(k7_base_name(options.k7), options.load_address,
                  options.exec_address, data.data(),
                  static_cast<std::uint32_t>(data.size()));
}
