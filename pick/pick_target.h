#ifndef SCANTAPE_PICK_PICK_TARGET_H_
#define SCANTAPE_PICK_PICK_TARGET_H_

// Where a run of scantape-pick writes: the series the options name or, when
// only the K7 is asked for, a series in a hidden folder of its own beside
// the K7 file, which goes with the run; both checked before any shot is
// read.

#include <ostream>
#include <string>
#include <vector>

#include "pick/pick_options.h"

// A folder of its own for the series when only the K7 is asked for:
// hidden, beside the K7 file, and removed with all it holds when the run
// ends, however it ends.
struct SeriesFolder {
  std::string path;
  SeriesFolder() = default;
  SeriesFolder(const SeriesFolder&) = delete;
  SeriesFolder& operator=(const SeriesFolder&) = delete;
  ~SeriesFolder();
};

// Where the run writes.
struct PickTarget {
  // The series is PREFIX + frame number padded to |digits| + ".bmp": the
  // options' prefix, or "cap" in |folder|.
  std::string prefix;
  unsigned digits = 0;
  // The series is the user's, named in the report, not only a K7's.
  bool series_shown = true;
  // The K7 file asked for, "" when none is.
  std::string k7_file;
  SeriesFolder folder;
};

// Settles |target| for |options| and checks it against |shots|: a K7 file
// that is there needs force, the K7's own folder must be made, and the
// series names must be free to write (check_series_names()). False once it
// has said why on |err|, after the shots that are not there where the
// refusal names files, so that what the user must fix first is named
// first.
bool settle_target(const PickOptions& options,
                   const std::vector<std::string>& shots, PickTarget& target,
                   std::ostream& err);

#endif  // SCANTAPE_PICK_PICK_TARGET_H_
