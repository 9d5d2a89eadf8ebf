#ifndef SCANTAPE_PICK_PICK_WRITE_H_
#define SCANTAPE_PICK_PICK_WRITE_H_

// Writing what a run found: the series from the winning shots, under the
// series' lock, their captures made ahead of the writer and the whole
// report told before the series is put in place; then the K7.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pick/kept_captures.h"
#include "pick/pick_options.h"
#include "pick/pick_target.h"
#include "pick/pile.h"
#include "pick/series_writer.h"
#include "pick/tally.h"

// Holds the series whose frame 1 is |first| for this run, through |kept|
// (lock_kept_captures()), and says on |err| how many kept captures that a
// killed run left went. False with |refused|'s problem (and in_use) when it
// cannot be held. The series is held from before a recording's first
// capture is kept beside it until it is written, or, without recordings,
// while it is written.
bool hold_series(KeptCaptures& kept, const std::string& first,
                 SeriesWritten& refused, std::ostream& err);

// Writes the series of |verdict| into |target|, each frame from its winner
// in |pile| (|pictures|, the pictures' names; a recording's frames from
// |kept|), the captures made on |jobs| threads while it writes: made, then
// the whole report on |out|, then the old series moved aside and the new
// one put in place, all or nothing. |cut_short| when the recording ends on
// its highest frame. False once it has said why on |err|.
bool write_pick_series(const PickOptions& options, const PickTarget& target,
                       const SeriesVerdict& verdict, const PileJudgement& pile,
                       const std::vector<std::string>& pictures, bool cut_short,
                       const std::shared_ptr<KeptCaptures>& kept, unsigned jobs,
                       std::ostream& out, std::ostream& err);

// Writes the K7 of the options from the winning payloads, which the
// series' captures decode as: what scantape writes from the series, by the
// same writer. False when it cannot be written, which the writer says.
bool write_pick_k7(const PickOptions& options, const SeriesVerdict& verdict,
                   const PileJudgement& pile);

#endif  // SCANTAPE_PICK_PICK_WRITE_H_
