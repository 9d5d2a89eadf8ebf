#ifndef SCANTAPE_PICK_SERIES_JOURNAL_H_
#define SCANTAPE_PICK_SERIES_JOURNAL_H_

// The series' journal on disk: the temporary names a run writes beside the
// series files, the records of the old files moved aside and of the new
// ones being put in place, the mending of what a killed run left, and the
// series' lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "companion/file_key.h"
#include "pick/platform.h"

// The same path whichever way it was written: absolute, without "." and
// "..", and with symbolic links of existing directories resolved.
std::string plain_path(const std::string& name);

// The name of |name| from any folder, as records keep it.
std::string absolute_name(const std::string& name);

// What marks the temporary files of a run in the series folder.
constexpr const char* kTemporaryStart = ".scantape-pick-";

// The series folder of |name|.
std::filesystem::path folder_of(const std::string& name);

// A fixed-length mark of the series whose frame 1 is |first|, whatever the
// length of its names: 16 hexadecimal digits of the FNV-1a hash of its
// plain path.
std::string series_mark(const std::string& first);

// What one write of the series did so far (series_writer.h), to be undone
// on a failure.
struct SeriesWork {
  std::filesystem::path folder;
  // ".scantape-pick-MARK-": the start of every temporary name of the
  // series.
  std::string start;
  unsigned next_number = 0;
  // The new files under their temporary names, as files[i].
  std::vector<std::string> temporaries;
  // Old series files moved aside, in the order moved: name, then the
  // temporary name it has now.
  std::vector<std::pair<std::string, std::string>> aside;
  // How many of the new files are in place, from the last one down.
  std::size_t placed = 0;
  // This run's records of the old files aside, and that every old file is
  // aside ("" until written).
  std::string aside_record;
  std::string placing_record;
};

// A new temporary name in the series folder, such as
// ".scantape-pick-MARK-PID-N.part": its length never depends on the
// series names.
std::string temporary_name(SeriesWork& work, const char* ending);

// The endings of what a run leaves in the series folder while it writes:
// a new file under its temporary name, an old series file moved aside, the
// record of the old files' names written before the first is moved aside,
// and the record written once every old file is aside, before the first new
// file is put in place.
constexpr const char* kPartEnding = ".part";
constexpr const char* kOldEnding = ".old";
constexpr const char* kAsideEnding = ".aside";
constexpr const char* kPlacingEnding = ".placing";

// The record of this run named |ending|: ".scantape-pick-MARK-PID.aside".
std::string record_name(const SeriesWork& work, const char* ending);

// Writes |record| as the new file |name|: under a temporary name first,
// then renamed, so that |name| only ever holds a whole record.
bool write_record(SeriesWork& work, const std::string& record,
                  const std::string& name, std::error_code& error);

// One old series file moved aside: its series name, and the name it has
// now in the series folder.
struct AsideFile {
  std::string name;
  std::string aside;
};

// The record of the old files a run moves aside.
std::string aside_record(const SeriesWork& work,
                         const std::vector<AsideFile>& files);

// One new series file: its series name and the file it is.
struct PlacedFile {
  std::string name;
  FileKey key;
};

// The record that every old file is aside, with the new files about to be
// put in place: whatever the series names hold afterwards is one of these
// or nothing.
std::string placing_record(const std::vector<PlacedFile>& files);

// Whether |name| exists, as itself (a symbolic link is not followed).
bool exists_here(const std::string& name);

// True when |name| is there and is the file |key|.
bool is_file(const std::string& name, const FileKey& key);

// What mending a killed run's leftovers did.
struct Mended {
  bool ok = true;
  // Why the moved-aside old files are kept, when not ok.
  std::string problem;
  unsigned removed = 0;
  unsigned put_back = 0;
};

// Mends what earlier runs of the same series left behind: only a run that
// was killed leaves any, as this run holds the series now. Its temporary
// files go; mend_killed_run() says what becomes of the rest.
Mended mend_leftovers(const SeriesWork& work);

// The new files that killed runs of the series whose frame 1 is |first|
// recorded before putting them in place: name (from any folder) and file.
std::set<std::pair<std::string, FileKey>> killed_runs_new_files(
    const std::string& first);

// Takes the lock of the series whose frame 1 is |first|, a lock file
// ".scantape-pick-MARK.lock" beside it, held by a run around the writer's
// steps (and from before it keeps files beside the series, if it does). False
// with the one line that says why in |problem|; |in_use| when another run holds
// it.
bool take_series_lock(const std::string& first, HeldLock& lock, bool& in_use,
                      std::string& problem);

// ".scantape-pick-MARK-": the start of every temporary name of the series
// whose frame 1 is |first|.
std::string series_temporary_start(const std::string& first);

#endif  // SCANTAPE_PICK_SERIES_JOURNAL_H_
