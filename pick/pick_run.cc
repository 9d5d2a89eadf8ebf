#include "pick/pick_run.h"

#include <memory>
#include <string>
#include <vector>

#include "companion/shot_list.h"
#include "pick/kept_captures.h"
#include "pick/pick_judging.h"
#include "pick/pick_report.h"
#include "pick/pick_target.h"
#include "pick/pick_write.h"
#include "pick/pile.h"
#include "pick/platform.h"
#include "pick/series_journal.h"
#include "pick/series_names.h"
#include "pick/tally.h"

int run_pick(const PickOptions& options, bool terminal, std::ostream& out,
             std::ostream& err) {
  // Each file is taken once when the shots are looked at, by what opening
  // them tells.
  ShotList list = list_shot_paths(options.shots);
  report_list_faults(list, err);
  // Every shot is looked at first, opened once: those that may be
  // recordings are told and opened, and captures judged.
  const unsigned jobs = judging_threads(options);
  LookedShots looked = look_at_shots(list, jobs);
  if (stop_requested()) return kPickFailed;
  // Where the series and the K7 go, checked against the shots before any
  // is judged further.
  PickTarget target;
  if (!settle_target(options, list.shots, target, err)) return kPickFailed;
  // A recording's captures are kept beside the series as it streams, once
  // the series is held; kept captures a killed run left go then.
  const std::string first = series_name(target.prefix, target.digits, 1);
  auto kept = std::make_shared<KeptCaptures>();
  kept->folder = folder_of(first).string();
  if (looked.videos) {
    SeriesWritten refused;
    if (!hold_series(*kept, first, refused, err)) {
      report_not_written(refused, options.force, out, err);
      return kPickFailed;
    }
  }
  ProgressLine line;
  line.err = &err;
  auto pile = std::make_unique<PileJudgement>();
  const JudgedShots judged =
      judge_shots(list.shots, looked, jobs, pile_grid(options),
                  terminal ? &line : nullptr, *pile, *kept);
  if (stop_requested()) return kPickFailed;
  report_decode_errors(*pile, judged.runs, err);

  // The report names pictures by their own names, a recording's frames by
  // the recording and a time.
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

  if (!write_pick_series(options, target, verdict, *pile, shots, cut_short,
                         kept, jobs, out, err))
    return kPickFailed;
  if (target.k7_file.empty()) return kPickDone;
  if (cut_short) err << kProgram << cut_short_line(verdict.highest) << "\n";
  out << std::flush;
  return write_pick_k7(options, verdict, *pile) ? kPickDone : kPickFailed;
}
