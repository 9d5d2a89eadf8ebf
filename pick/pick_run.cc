#include "pick/pick_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "capture/grid_search.h"
#include "capture/grid_stretch.h"
#include "cassette/k7_writer.h"
#include "companion/grid_text.h"
#include "companion/shot_list.h"
#include "companion/shown_name.h"
#include "media/cpu_count.h"
#include "media/shot_time.h"
#include "pick/parallel.h"
#include "pick/pick_judging.h"
#include "pick/pick_report.h"
#include "pick/pick_target.h"
#include "pick/picture_pile.h"
#include "pick/pile.h"
#include "pick/platform.h"
#include "pick/series_captures.h"
#include "pick/series_writer.h"
#include "pick/shot_judge.h"
#include "pick/video_pile.h"
#include "pick/video_shots.h"

int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err) {
  const ShotList list = list_shots(options.shots);
  report_list_faults(list, err);
  // Where the series and the K7 go, checked before any shot is read.
  PickTarget target;
  if (!settle_target(options, list.shots, target, err)) return kPickFailed;
  const bool k7 = !target.k7_file.empty();
  PickOptions series = options;
  series.prefix = target.prefix;
  const bool series_shown = target.series_shown;

  // Every shot is looked at first, opened once: those that may be
  // recordings are told and opened, and captures judged.
  const unsigned jobs = judging_threads(options);
  LookedShots looked = look_at_shots(list.shots, jobs);
  if (stop_requested()) return kPickFailed;
  auto pile = std::make_unique<PileJudgement>();
  auto kept = std::make_shared<KeptCaptures>();
  {
    const std::filesystem::path folder =
        std::filesystem::path(series_name(series.prefix, series.digits, 1))
            .parent_path();
    kept->folder = folder.empty() ? std::string(".") : folder.string();
  }
  // The series is held from before a recording's first capture is kept
  // beside it until it is written, or, without recordings, while it is
  // written; kept captures a killed run left go once it is held.
  const std::string first_name = series_name(series.prefix, series.digits, 1);
  const auto hold_series = [&](SeriesWritten& refused) {
    unsigned removed = 0;
    if (!lock_kept_captures(*kept, first_name, refused.in_use, refused.problem,
                            removed))
      return false;
    if (removed != 0)
      err << kProgram << "removed "
          << plural(removed, "kept capture", "kept captures")
          << " left by an earlier run that was killed\n";
    return true;
  };
  const auto say_not_written = [&](const SeriesWritten& written) {
    report_not_written(written, options.force, out, err);
  };
  if (looked.videos) {
    SeriesWritten refused;
    if (!hold_series(refused)) {
      say_not_written(refused);
      return kPickFailed;
    }
  }
  ProgressLine line;
  line.err = &err;
  const JudgedShots judged =
      judge_shots(list.shots, looked, jobs, pile_grid(options),
                  terminal ? &line : nullptr, *pile, *kept);
  if (stop_requested()) return kPickFailed;
  report_decode_errors(*pile, judged.runs, err);
  ShotList named = list;
  named.shots = judged.pictures;
  const std::vector<std::string>& shots = named.shots;

  report_grids(*pile, shots, out);
  report_trailing(*pile, shots, out, err);
  if (pile->split) {
    report_split(*pile, out, err);
    return kPickFailed;
  }
  report_pile(*pile, named, out, err);
  if (pile->counted == 0) {
    out << std::flush;
    err << kProgram << "no shot is a capture that decodes: nothing written\n";
    return kPickFailed;
  }
  const SeriesVerdict verdict = judge_series(pile->tally);
  if (!verdict.complete()) {
    out << std::flush;
    report_incomplete(verdict, *pile, shots, err);
    return kPickFailed;
  }
  const bool cut_short = ends_on_highest_frame(*pile, verdict.highest);
  if (options.frames != 0 && verdict.highest != options.frames) {
    report_frames_expected(verdict.highest, options.frames, cut_short, out,
                           err);
    return kPickFailed;
  }

  // Kept captures painted from classified cells, named so in the report.
  unsigned painted = 0;
  auto ahead = std::make_shared<CapturesAhead>();
  std::vector<SeriesFile> files;
  {
    SeriesWritten refused;
    if (!series_files(verdict, *pile, shots, series.prefix, series.digits, kept,
                      ahead, files, painted, refused.problem)) {
      say_not_written(refused);
      return kPickFailed;
    }
  }
  // The captures are made on the judging threads while the writer writes.
  PictureBudget budget(kPictureBudgetBytes);
  CaptureMakers makers(*ahead);
  start_capture_makers(makers, ahead, jobs, budget);
  WrittenWords words;
  words.series_shown = series_shown;
  if (!files.empty()) {
    words.first = files.front().name;
    words.last = files.back().name;
  }
  words.painted = painted;
  words.cut_short = cut_short;
  words.k7 = k7;
  words.prefix = options.prefix;
  words.digits = options.digits;
  SeriesWritten written;
  if (kept->locked || hold_series(written)) {
    SeriesWrite write;
    if (make_series(files, options.copy, options.force, write)) {
      // The whole report is written before the series is put in place.
      if (!report_written(verdict, *pile, shots, words, write.written, out))
        give_up_series(write,
                       "the series was not put in place, as the report could "
                       "not be written");
      else if (move_old_series_aside(
                   every_series_name(series.prefix, series.digits),
                   options.force, write))
        put_series_in_place(write);
    }
    written = write.written;
  }
  const std::string killed_run = killed_run_note(written);
  if (!killed_run.empty()) err << kProgram << killed_run << "\n";
  if (!written.ok) {
    say_not_written(written);
    return kPickFailed;
  }
  if (!k7) return kPickDone;
  if (cut_short) err << kProgram << cut_short_line(verdict.highest) << "\n";
  // The K7 of the winning payloads, which the series' captures decode as:
  // what scantape writes from the series, by the same writer.
  std::vector<std::uint8_t> data(std::size_t{verdict.highest} * kPayloadBytes);
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const Payload payload =
        winning_payload(pile->tally.frames[n], verdict.winners[n].shot);
    std::copy(
        payload.begin(), payload.end(),
        data.begin() + static_cast<std::ptrdiff_t>((n - 1) * kPayloadBytes));
  }
  out << std::flush;
  return write_k7(k7_base_name(options.k7), options.load_address,
                  options.exec_address, data.data(),
                  static_cast<std::uint32_t>(data.size()))
             ? kPickDone
             : kPickFailed;
}
