#ifndef SCANTAPE_PICK_SERIES_WRITER_H_
#define SCANTAPE_PICK_SERIES_WRITER_H_

// Writes the series of captures that scantape reads, all or nothing, and
// checks its names against the shots before any shot is read.

#include <cstdint>
#include <string>
#include <vector>

// The name of the series file of frame |frame|.
std::string series_name(const std::string& prefix, unsigned digits,
                        std::uint8_t frame);

// Checks the names of every series file that a run could write (frames 1
// to 255, as the highest frame is not known before the shots are read):
// - the directory of the series must exist;
// - no series name may be one of |shots|, whether by the same name or as
//   the same file reached by another name (a hard or symbolic link, another
//   path to the same directory), even with |force|;
// - an existing series name must not be a directory, even with |force|;
// - without |force|, no series file may exist.
// Returns false with the one line that says why in |problem|.
bool check_series_names(const std::string& prefix, unsigned digits,
                        const std::vector<std::string>& shots, bool force,
                        std::string& problem);

// One file of the series: the shot it is made from and its name.
struct SeriesFile {
  std::string shot;
  std::string name;
};

struct SeriesWritten {
  bool ok = false;
  // The one line that says what failed, when not ok.
  std::string problem;
  unsigned links = 0;
  unsigned copies = 0;
};

// Makes every file of |files| under a temporary name beside it (a hard
// link to its shot, or a copy when |copy| is set or no link can be made),
// and only when all are there renames them into place, replacing what is
// there when |force| is set. A shot is never opened for writing, and an
// existing series file is replaced by rename, never written into, so that
// a series file that is a link to some other file never changes it. On a
// failure every file this run made is removed, and nothing else.
SeriesWritten write_series(const std::vector<SeriesFile>& files, bool copy,
                           bool force);

#endif  // SCANTAPE_PICK_SERIES_WRITER_H_
