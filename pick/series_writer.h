#ifndef SCANTAPE_PICK_SERIES_WRITER_H_
#define SCANTAPE_PICK_SERIES_WRITER_H_

// Writes the series of captures that scantape reads, all or nothing, in
// three steps: each new file made under a temporary name, the old ones
// moved aside, then all put in place (the names in series_names.h, the
// records and the lock in series_journal.h).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pick/platform.h"
#include "pick/series_journal.h"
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

// One write of the series under way, in three steps: make_series(),
// move_old_series_aside() and put_series_in_place(), while the caller holds
// the series' lock (take_series_lock()) for this run alone. What the write
// did so far is kept here, so that a failure, a stop signal (stop_requested())
// or an exception undoes exactly that: whatever this run made is removed
// and the old series is put back as it was. A write left unfinished is
// undone when this goes.
struct SeriesWrite {
  SeriesWork work;
  // The links, copies and captures made, and what failed.
  SeriesWritten written;
  // The series names of the new files, frame 1 first.
  std::vector<std::string> names;
  // Put in place, or undone.
  bool finished = false;
  SeriesWrite() = default;
  SeriesWrite(const SeriesWrite&) = delete;
  SeriesWrite& operator=(const SeriesWrite&) = delete;
  ~SeriesWrite();
};

// The first step, make. It mends what an earlier, killed run of the series
// left: its temporary files go, and the old series files it had moved aside
// are put back, unless the new series it was putting in place is whole
// (then they go). Where that cannot be told for certain, nothing is written
// and the moved-aside files are kept, which the failure says; without
// |force|, old files put back stop the write too. Then it makes every file
// of |files| under a temporary name in the series folder: a hard link to the
// file its shot names, or a copy of the capture's bytes when |copy| is set
// or no link can be made, or the bytes of its capture. A shot is never
// opened for writing. False, once undone, with write.written.problem.
bool make_series(const std::vector<SeriesFile>& files, bool copy, bool force,
                 SeriesWrite& write);

// The second step, move aside, with |force|: every old series file under
// |every_name| (every_series_name(), so that the new series never stands
// beside frames of the old; when empty, the names of the new files) is
// moved aside, frame 1 first, once a record of their names is on disk; then
// a record that every old file is aside is written, with the new files
// about to be put in place. Without |force| nothing is moved. False, once
// undone, with write.written.problem.
bool move_old_series_aside(const std::vector<std::string>& every_name,
                           bool force, SeriesWrite& write);

// The last step, put in place: the new files take their names, frame 1
// last, and only then do the old files and the records go. A file is never
// put in place over one that is there, so without force a file that
// appeared during the run is kept and the write fails. At no moment do the
// series names hold old and new frames together with a frame 1. False,
// once undone, with write.written.problem.
bool put_series_in_place(SeriesWrite& write);

// Gives |write| up before it is put in place, for |problem| (such as a
// report that cannot be written): undone as a failed step is.
void give_up_series(SeriesWrite& write, const std::string& problem);

// The whole write, all or nothing, for a caller with nothing to do between
// the steps: the series' lock taken for this call alone (another run
// holding it is told by |in_use|, and nothing is done), the three steps,
// then the lock released.
SeriesWritten write_series(const std::vector<SeriesFile>& files, bool copy,
                           bool force,
                           const std::vector<std::string>& every_name = {});

// The one line that says what write_series() did with what a killed run of
// the series left ("" when it found nothing), such as "put back 3 old
// series files that an earlier run that was killed had moved aside".
std::string killed_run_note(const SeriesWritten& written);

#endif  // SCANTAPE_PICK_SERIES_WRITER_H_
