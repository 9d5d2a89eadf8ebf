#ifndef SCANTAPE_PICK_SERIES_WRITER_H_
#define SCANTAPE_PICK_SERIES_WRITER_H_

// Writes the series of captures that scantape reads, all or nothing: each
// new file made under a temporary name, the old ones moved aside, then all
// put in place (the names in series_names.h, the records in
// series_journal.h).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pick/platform.h"
#include "pick/series_names.h"

// One file of the series: the shot it is made from and its name.
struct SeriesFile {
  std::string shot;
  std::string name;
  // When set, the file is written from the capture bytes this fills instead
  // of linked to or copied from the shot; false with the reason when they
  // cannot be made. |bytes| holds the capture made before, to be filled
  // anew.
  std::function<bool(std::vector<std::uint8_t>& bytes, std::string& reason)>
      capture = nullptr;
  // |shot| names a capture this run made and checked (a recording's frame,
  // kept beside the series as it streamed), not one of the user's shots: it
  // is linked even when copies are asked for, copied only where no link can
  // be made, and counted with the captures.
  bool made_by_run = false;
};

struct SeriesWritten {
  bool ok = false;
  // The one line that says what failed, when not ok.
  std::string problem;
  unsigned links = 0;
  unsigned copies = 0;
  // Files made from a SeriesFile's capture, or from a capture this run made.
  unsigned captures = 0;
  // Temporary files that an earlier run of the same series left behind
  // (killed before it could remove them), removed by this run.
  unsigned leftovers_removed = 0;
  // Old series files that such a run had moved aside and this run put back
  // under their names, before going on.
  unsigned old_files_put_back = 0;
  // Another run holds the series, and nothing was done.
  bool in_use = false;
  // A stop signal arrived and everything was put back as it was.
  bool stopped = false;
};

// What write_series() needs beyond the new files.
struct SeriesPlan {
  // Every name the series can have (every_series_name()): with force, old
  // files under names above the new highest frame are moved aside with the
  // others, so that the new series never stands beside frames of the old.
  // When empty, only the names of the new files are looked at.
  std::vector<std::string> every_name;
  // Called once every new file is made under its temporary name, before
  // anything is put in place, with the links and copies made; false puts
  // nothing in place and fails the run (such as a report that cannot be
  // written).
  std::function<bool(const SeriesWritten&)> ready;
  // The series' lock when the caller holds it already (take_series_lock()):
  // write_series() then neither takes nor releases it.
  HeldLock* held_lock = nullptr;
};

// Writes the series all or nothing, holding it for this run alone (a lock
// file beside it; another run holding it is told by |in_use|). First it
// mends what an earlier, killed run of the series left: its temporary files
// go, and the old series files it had moved aside are put back, unless the
// new series it was putting in place is whole (then they go). Where that
// cannot be told for certain, nothing is written and the moved-aside files
// are kept, which the failure says. Then it makes every
// file of |files| under a temporary name in the series folder (a hard link
// to the file its shot names, or a copy of the capture's bytes when |copy|
// is set or no link can be made). Then, with |force|, it moves every old
// series file aside, frame 1 first (once a record of their names is on
// disk), records that every old file is aside, puts the new files in place,
// frame 1 last, and only then removes the old files and the records. A file is
// never put in place over one that is there, so without |force| a file that
// appeared during the run is kept and the run fails. A shot is never opened for
// writing. On any failure, or a stop signal (stop_requested()), whatever this
// run made is removed and the old series is put back as it was. At no moment do
// the series names hold old and new frames together with a frame 1.
SeriesWritten write_series(const std::vector<SeriesFile>& files, bool copy,
                           bool force, const SeriesPlan& plan = {});

// The one line that says what write_series() did with what a killed run of
// the series left ("" when it found nothing), such as "put back 3 old
// series files that an earlier run that was killed had moved aside".
std::string killed_run_note(const SeriesWritten& written);

#endif  // SCANTAPE_PICK_SERIES_WRITER_H_
