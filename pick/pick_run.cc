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

  unsigned jobs = options.jobs;
  if (jobs == 0) jobs = usable_cpu_count();
  auto pile = std::make_unique<PileJudgement>();
  ProgressLine line;
  line.err = &err;
  JudgingProgress progress;
  if (terminal)
    progress = [&line](std::uint32_t judged, std::uint32_t total,
                       std::uint8_t found) {
      line.draw(progress_line(judged, total, found));
    };
  PileGrid grid;
  grid.given = options.grid_given;
  if (grid.given) grid.geometry = rectangle_geometry(options.grid);
  // Recordings among the shots are opened first; a file named as one that
  // no library reads is refused with the video reader's reason.
  // Every shot is looked at first, opened once on |jobs| threads: those that
  // may be recordings are told, and captures judged.
  std::vector<FirstLook> first(list.shots.size());
  run_parallel(
      static_cast<std::uint32_t>(list.shots.size()), jobs,
      [&](std::uint32_t k, SourceBuffers& buffers) {
        first[k] = first_look(list.shots[k], buffers.shot);
      },
      [] {});
  std::vector<OpenedVideo> opened(list.shots.size());
  bool videos = false;
  for (std::size_t k = 0; k < list.shots.size() && !stop_requested(); ++k) {
    if (!first[k].maybe_video) continue;
    std::string reason;
    opened[k].handle = open_video(list.shots[k], reason);
    if (!opened[k].handle && has_video_extension(list.shots[k]))
      opened[k].reason = reason.empty() ? "cannot be read" : reason;
    if (opened[k].handle || !opened[k].reason.empty()) videos = true;
  }
  if (stop_requested()) return kPickFailed;
  std::vector<std::string> names;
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
  if (videos) {
    SeriesWritten refused;
    if (!hold_series(refused)) {
      say_not_written(refused);
      return kPickFailed;
    }
  }
  std::vector<VideoRun> runs;
  if (!videos) {
    judge_pile(list.shots, jobs, *pile, progress, grid, {}, first);
    names = list.shots;
  } else {
    VideoProgress video_progress;
    if (terminal)
      video_progress = [&line](const std::string& position,
                               std::uint8_t found) {
        line.draw(video_progress_line(shown_path(position), found));
      };
    judge_with_videos(list.shots, opened, jobs, *pile, names, *kept, runs,
                      progress, video_progress, grid);
  }
  line.clear();
  if (stop_requested()) return kPickFailed;
  report_decode_errors(*pile, runs, err);
  ShotList named = list;
  named.shots = names;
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
