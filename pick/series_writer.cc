#include "pick/series_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "capture/capture_reader.h"
#include "capture/frame_decoder.h"
#include "pick/platform.h"
#include "pick/tally.h"

namespace fs = std::filesystem;

namespace {

// Temporary names tried beside one series file before giving up.
constexpr int kTemporaryNameTries = 100;

// The same path whichever way it was written: absolute, without "." and
// "..", and with symbolic links of existing directories resolved.
std::string plain_path(const std::string& name) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(name, error), error);
  if (error) path = fs::absolute(name, error).lexically_normal();
  return path.string();
}

// The name of |name| from any folder, as records keep it.
std::string absolute_name(const std::string& name) {
  std::error_code error;
  const fs::path path = fs::absolute(name, error);
  return (error ? fs::path(name) : path).lexically_normal().string();
}

// The last part of a path in lower case (ASCII): a shot can only be a
// series file reached by another path when these match, even where the
// file system ignores letter case.
std::string folded_file_name(const std::string& name) {
  std::string folded = fs::path(name).filename().string();
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Bytes copied at a time: a fixed buffer, whatever the size of a shot.
constexpr std::size_t kCopyBufferBytes = 64 * 1024;

// Closes the file on every path.
struct OpenFile {
  std::FILE* file = nullptr;
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
};

// Copies |shot| into the new file |temporary|, which must not exist. The
// error of a failed write is the system's own, such as "File too large".
void copy_shot(const std::string& shot, const std::string& temporary,
               std::error_code& error) {
  OpenFile from, to;
  from.file = std::fopen(shot.c_str(), "rb");
  if (from.file == nullptr) {
    error = std::error_code(errno, std::generic_category());
    return;
  }
  to.file = create_new_file(temporary);
  if (to.file == nullptr) {
    error = std::error_code(errno, std::generic_category());
    return;
  }
  std::setvbuf(from.file, nullptr, _IONBF, 0);
  std::array<char, kCopyBufferBytes> buffer;
  // A capture is this long: whatever a shot has beyond it (a sparse
  // file's holes too) is no part of the series.
  std::uint64_t left = kCaptureFileLength;
  while (left != 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got = std::fread(buffer.data(), 1, want, from.file);
    if (got == 0) {
      if (std::ferror(from.file))
        error =
            std::error_code(errno != 0 ? errno : EIO, std::generic_category());
      break;
    }
    errno = 0;
    if (std::fwrite(buffer.data(), 1, got, to.file) != got) {
      error =
          std::error_code(errno != 0 ? errno : EIO, std::generic_category());
      return;
    }
    left -= got;
  }
  if (error) return;
  errno = 0;
  std::FILE* written = to.file;
  to.file = nullptr;
  const int closed = std::fclose(written);
  if (closed != 0)
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// Writes |bytes| as the new file |temporary|, which must not exist.
void write_bytes(const std::vector<std::uint8_t>& bytes,
                 const std::string& temporary, std::error_code& error) {
  OpenFile to;
  to.file = create_new_file(temporary);
  if (to.file == nullptr) {
    error = std::error_code(errno, std::generic_category());
    return;
  }
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), to.file) != bytes.size()) {
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return;
  }
  std::FILE* written = to.file;
  to.file = nullptr;
  if (std::fclose(written) != 0)
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// Makes |temporary| as a hard link to |shot|, or as a copy. False with
// |error| set when neither can be made; |exists| tells that |temporary|
// was already there, and so was not made by this run.
bool make_file(const std::string& shot, const std::string& temporary, bool copy,
               bool& copied, bool& exists, std::error_code& error) {
  exists = false;
  copied = false;
  error.clear();
  if (!copy) {
    // The file the shot names: a link to a symbolic link would resolve
    // its target from the series folder instead.
    const fs::path target = fs::canonical(shot, error);
    if (error) return false;
    fs::create_hard_link(target, temporary, error);
    if (!error) return true;
    if (error == std::errc::file_exists) {
      exists = true;
      return false;
    }
  }
  // A link cannot be made (another file system, or none has links), or
  // a copy is asked for.
  copied = true;
  error.clear();
  copy_shot(shot, temporary, error);
  if (!error) return true;
  if (error == std::errc::file_exists) exists = true;
  return false;
}

// The new files that killed runs of the series whose frame 1 is |first|
// recorded before putting them in place: name (from any folder) and file.
std::set<std::pair<std::string, FileKey>> killed_runs_new_files(
    const std::string& first);

}  // namespace

std::string series_name(const std::string& prefix, unsigned digits,
                        std::uint8_t frame) {
  // scantape keeps only the low 8 bits of its digit count.
  return capture_file_name(prefix, static_cast<std::uint8_t>(digits & 0xFF),
                           frame);
}

bool check_series_names(const std::string& prefix, unsigned digits,
                        const std::vector<std::string>& shots, bool force,
                        std::string& problem) {
  std::error_code error;
  fs::path directory = fs::path(series_name(prefix, digits, 1)).parent_path();
  if (directory.empty()) directory = ".";
  if (!fs::is_directory(directory, error)) {
    problem = "there is no directory " + directory.string() +
              " for the series " + series_name(prefix, digits, 1) + ", ...";
    return false;
  }

  std::map<std::string, std::string> by_path;
  std::set<std::string> file_names;
  std::map<FileKey, std::string> by_file;
  std::vector<std::string> existing;
  // A killed run's new files are no old series: the run that mends what it
  // left removes them, so they may be links to the shots.
  const std::set<std::pair<std::string, FileKey>> killed_runs_files =
      killed_runs_new_files(series_name(prefix, digits, 1));
  for (unsigned n = 1; n <= kMostFrames; ++n) {
    const std::string name =
        series_name(prefix, digits, static_cast<std::uint8_t>(n));
    by_path.emplace(plain_path(name), name);
    file_names.insert(folded_file_name(name));
    error.clear();
    const fs::file_status status = fs::symlink_status(name, error);
    if (error || !fs::exists(status)) continue;
    existing.push_back(name);
    FileKey key;
    if (file_key(name, key) &&
        killed_runs_files.count({absolute_name(name), key}) == 0)
      by_file.emplace(key, name);
  }

  for (const std::string& shot : shots) {
    const auto same_path = file_names.count(folded_file_name(shot)) != 0
                               ? by_path.find(plain_path(shot))
                               : by_path.end();
    if (same_path != by_path.end()) {
      problem = "the series name " + same_path->second + " is the shot " +
                shot + ": choose another -o PREFIX";
      return false;
    }
    if (by_file.empty()) continue;
    FileKey key;
    if (!file_key(shot, key)) continue;
    const auto same_file = by_file.find(key);
    if (same_file != by_file.end()) {
      problem = "the series file " + same_file->second +
                " is the same file as the shot " + shot +
                ": remove the old series or choose another -o PREFIX";
      return false;
    }
  }

  for (const std::string& name : existing) {
    if (fs::is_directory(name, error)) {
      problem = "the series name " + name + " is a directory";
      return false;
    }
  }
  if (!existing.empty() && !force) {
    problem = existing.size() == 1 ? existing[0] + " already exists"
                                   : existing[0] + " and " +
                                         std::to_string(existing.size() - 1) +
                                         " more series files already exist";
    problem += "; give -f to replace them";
    return false;
  }
  return true;
}

namespace {

// What marks the temporary files of a run in the series folder.
constexpr const char* kTemporaryStart = ".scantape-pick-";

// The series folder of |name|.
fs::path folder_of(const std::string& name) {
  fs::path folder = fs::path(name).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A fixed-length mark of the series whose frame 1 is |first|, whatever the
// length of its names: 16 hexadecimal digits of the FNV-1a hash of its
// plain path.
std::string series_mark(const std::string& first) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : plain_path(first)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string mark(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4)
    mark[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return mark;
}

// What one run of write_series() did so far, to be undone on a failure.
struct SeriesWork {
  fs::path folder;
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
std::string temporary_name(SeriesWork& work, const char* ending) {
  return (work.folder / (work.start + std::to_string(process_number()) + "-" +
                         std::to_string(work.next_number++) + ending))
      .string();
}

// The endings of what a run leaves in the series folder while it writes:
// a new file under its temporary name, an old series file moved aside, the
// record of the old files' names written before the first is moved aside,
// and the record written once every old file is aside, before the first new
// file is put in place.
constexpr const char* kPartEnding = ".part";
constexpr const char* kOldEnding = ".old";
constexpr const char* kAsideEnding = ".aside";
constexpr const char* kPlacingEnding = ".placing";
// The last line of a whole record.
constexpr const char* kRecordEnd = "end\n";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The record of this run named |ending|: ".scantape-pick-MARK-PID.aside".
std::string record_name(const SeriesWork& work, const char* ending) {
  return (work.folder /
          (work.start + std::to_string(process_number()) + ending))
      .string();
}

// Adds |name| to a record as its length, a space, the name and a new line,
// so that any name is read back exactly.
void put_name(std::string& record, const std::string& name) {
  record += std::to_string(name.size());
  record += ' ';
  record += name;
  record += '\n';
}

// Reads a number and the space after it at |at| of |record|.
bool get_number(const std::string& record, std::size_t& at,
                std::uint64_t& number) {
  number = 0;
  const std::size_t begin = at;
  while (at < record.size() && record[at] >= '0' && record[at] <= '9' &&
         at - begin < 19)
    number = number * 10 + static_cast<std::uint64_t>(record[at++] - '0');
  if (at == begin || at >= record.size() || record[at] != ' ') return false;
  ++at;
  return true;
}

// Reads a name that put_name() added at |at| of |record|.
bool get_name(const std::string& record, std::size_t& at, std::string& name) {
  std::uint64_t length = 0;
  if (!get_number(record, at, length) || length == 0 ||
      length >= record.size() - at || record[at + length] != '\n')
    return false;
  name = record.substr(at, static_cast<std::size_t>(length));
  at += static_cast<std::size_t>(length) + 1;
  return true;
}

// True at the last line of a whole record.
bool at_record_end(const std::string& record, std::size_t at) {
  return record.compare(at, std::string::npos, kRecordEnd) == 0;
}

// Reads the whole file |path|.
bool read_record(const fs::path& path, std::string& record) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  record.assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes |record| as the new file |name|: under a temporary name first,
// then renamed, so that |name| only ever holds a whole record.
bool write_record(SeriesWork& work, const std::string& record,
                  const std::string& name, std::error_code& error) {
  const std::string temporary = temporary_name(work, kPartEnding);
  std::FILE* file = create_new_file(temporary);
  if (file == nullptr) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
  errno = 0;
  const bool written =
      std::fwrite(record.data(), 1, record.size(), file) == record.size();
  if (!written)
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  errno = 0;
  if (std::fclose(file) != 0 && written)
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  if (!error && rename_no_replace(temporary, name, error)) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return false;
}

// One old series file moved aside: its series name, and the name it has
// now in the series folder.
struct AsideFile {
  std::string name;
  std::string aside;
};

// The record of the old files a run moves aside.
std::string aside_record(const SeriesWork& work,
                         const std::vector<AsideFile>& files) {
  std::string record;
  for (const AsideFile& file : files) {
    put_name(record, absolute_name(file.name));
    put_name(record, (work.folder / file.aside).filename().string());
  }
  return record + kRecordEnd;
}

bool read_aside_record(const fs::path& path, std::vector<AsideFile>& files) {
  std::string record;
  if (!read_record(path, record)) return false;
  std::size_t at = 0;
  while (!at_record_end(record, at)) {
    AsideFile file;
    if (!get_name(record, at, file.name) || !get_name(record, at, file.aside))
      return false;
    file.aside = (path.parent_path() / file.aside).string();
    files.push_back(std::move(file));
  }
  return true;
}

// One new series file: its series name and the file it is.
struct PlacedFile {
  std::string name;
  FileKey key;
};

// The record that every old file is aside, with the new files about to be
// put in place: whatever the series names hold afterwards is one of these
// or nothing.
std::string placing_record(const std::vector<PlacedFile>& files) {
  std::string record;
  for (const PlacedFile& file : files) {
    record += std::to_string(file.key.device) + ' ' +
              std::to_string(file.key.index) + ' ';
    put_name(record, absolute_name(file.name));
  }
  return record + kRecordEnd;
}

bool read_placing_record(const fs::path& path, std::vector<PlacedFile>& files) {
  std::string record;
  if (!read_record(path, record)) return false;
  std::size_t at = 0;
  while (!at_record_end(record, at)) {
    PlacedFile file;
    if (!get_number(record, at, file.key.device) ||
        !get_number(record, at, file.key.index) ||
        !get_name(record, at, file.name))
      return false;
    files.push_back(std::move(file));
  }
  return !files.empty();
}

bool exists_here(const std::string& name) {
  std::error_code error;
  return fs::exists(fs::symlink_status(name, error));
}

// True when |name| is there and is the file |key|.
bool is_file(const std::string& name, const FileKey& key) {
  FileKey found;
  return exists_here(name) && file_key(name, found) && found == key;
}

// What one killed run left beside the series, besides its temporary files.
struct KilledRun {
  std::vector<std::string> olds;
  std::string aside_record;
  std::string placing_record;
};

// What mending a killed run's leftovers did.
struct Mended {
  bool ok = true;
  // Why the moved-aside old files are kept, when not ok.
  std::string problem;
  unsigned removed = 0;
  unsigned put_back = 0;
};

// The moved-aside old files of |run| are kept, as |why| says.
Mended kept_aside(const KilledRun& run, const fs::path& folder,
                  const std::string& why) {
  Mended mended;
  mended.ok = false;
  const std::string kept =
      run.olds.empty() ? run.aside_record : run.olds.front();
  mended.problem =
      "an earlier run that was killed moved old series files aside, and " +
      why + ": they are kept as " +
      (folder / fs::path(kept).filename()).string();
  if (run.olds.size() > 1)
    mended.problem += " and " + std::to_string(run.olds.size() - 1) +
                      " more .old files beside it";
  return mended;
}

// Removes |name|, counting it in |mended|.
void remove_left(const std::string& name, Mended& mended) {
  std::error_code ignored;
  if (fs::remove(name, ignored)) ++mended.removed;
}

// Mends what |run| left, once it is certain what it was doing when it was
// killed: while it moved old files aside, the series names hold old files
// only, and the others go back beside them; once every old file was aside
// (its placing record is there), the series names hold its new files or
// nothing: all of them, with frame 1, make the new series whole, and the old
// files go; without frame 1 the new files go and the old ones come back.
// Nothing is removed that is not a record, or a new file or link that the
// records prove the killed run made.
Mended mend_killed_run(const KilledRun& run, const fs::path& folder) {
  Mended mended;
  std::vector<AsideFile> aside;
  if (!run.aside_record.empty() && !read_aside_record(run.aside_record, aside))
    return kept_aside(run, folder, "the record of their names cannot be read");
  std::set<std::string> recorded;
  for (const AsideFile& file : aside)
    recorded.insert(fs::path(file.aside).filename().string());
  for (const std::string& old : run.olds)
    if (recorded.count(fs::path(old).filename().string()) == 0)
      return kept_aside(run, folder,
                        "no record says where " +
                            fs::path(old).filename().string() + " came from");

  if (!run.placing_record.empty()) {
    std::vector<PlacedFile> placed;
    if (!read_placing_record(run.placing_record, placed))
      return kept_aside(run, folder,
                        "the record of the new series cannot be read");
    if (exists_here(placed.front().name)) {
      for (const PlacedFile& file : placed)
        if (!is_file(file.name, file.key))
          return kept_aside(run, folder,
                            file.name + " is not the file that run put there");
      // The new series is whole: the old one was replaced.
      for (const std::string& old : run.olds) remove_left(old, mended);
      if (!run.aside_record.empty()) remove_left(run.aside_record, mended);
      remove_left(run.placing_record, mended);
      return mended;
    }
    for (const PlacedFile& file : placed)
      if (exists_here(file.name) && !is_file(file.name, file.key))
        return kept_aside(run, folder,
                          file.name + " is not the file that run put there");
    // Its new series is not whole: the new files it put in place go.
    for (const PlacedFile& file : placed)
      if (exists_here(file.name)) remove_left(file.name, mended);
    remove_left(run.placing_record, mended);
  }

  // The series names hold old files or nothing: those aside go back.
  for (const AsideFile& file : aside)
    if (exists_here(file.aside) && exists_here(file.name))
      return kept_aside(run, folder, file.name + " is there again");
  // Frame 1 last, as it was moved aside first.
  for (auto file = aside.rbegin(); file != aside.rend(); ++file) {
    if (!exists_here(file->aside)) continue;
    std::error_code error;
    if (!rename_no_replace(file->aside, file->name, error))
      return kept_aside(run, folder,
                        file->name + " cannot be put back: " + error.message());
    ++mended.put_back;
  }
  if (!run.aside_record.empty()) remove_left(run.aside_record, mended);
  return mended;
}

std::set<std::pair<std::string, FileKey>> killed_runs_new_files(
    const std::string& first) {
  std::set<std::pair<std::string, FileKey>> found;
  const std::string start =
      std::string(kTemporaryStart) + series_mark(first) + "-";
  std::error_code error;
  for (fs::directory_iterator it(folder_of(first), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::vector<PlacedFile> placed;
    if (name.rfind(start, 0) != 0 || !ends_with(name, kPlacingEnding) ||
        !read_placing_record(it->path(), placed))
      continue;
    for (const PlacedFile& file : placed) found.emplace(file.name, file.key);
  }
  return found;
}

// Mends what earlier runs of the same series left behind: only a run that
// was killed leaves any, as this run holds the series now. Its temporary
// files go; mend_killed_run() says what becomes of the rest.
Mended mend_leftovers(const SeriesWork& work) {
  std::vector<std::string> temporaries;
  std::map<std::string, KilledRun> runs;
  std::error_code error;
  for (fs::directory_iterator it(work.folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(work.start, 0) != 0) continue;
    // The number of the run's process follows the start of every name.
    const std::string rest = name.substr(work.start.size());
    const std::string run = rest.substr(0, rest.find_first_of("-."));
    const std::string path = it->path().string();
    if (ends_with(name, kPartEnding))
      temporaries.push_back(path);
    else if (ends_with(name, kOldEnding))
      runs[run].olds.push_back(path);
    else if (ends_with(name, kAsideEnding))
      runs[run].aside_record = path;
    else if (ends_with(name, kPlacingEnding))
      runs[run].placing_record = path;
  }
  Mended mended;
  if (runs.size() > 1) {
    for (const auto& [number, run] : runs)
      if (!run.olds.empty())
        return kept_aside(run, work.folder,
                          "more than one run left such files");
  }
  for (const auto& [number, run] : runs) {
    const Mended one = mend_killed_run(run, work.folder);
    if (!one.ok) return one;
    mended.removed += one.removed;
    mended.put_back += one.put_back;
  }
  for (const std::string& temporary : temporaries)
    remove_left(temporary, mended);
  return mended;
}

// Puts back what this run changed: its new files are removed, and the old
// series files return to their names, frame 1 last. Returns a note for a
// file that could not be put back ("" when all were).
std::string undo(const std::vector<SeriesFile>& files, SeriesWork& work) {
  std::error_code ignored;
  for (std::size_t i = 0; i < work.temporaries.size(); ++i) {
    const bool in_place = i >= files.size() - work.placed;
    fs::remove(in_place ? files[i].name : work.temporaries[i], ignored);
  }
  work.temporaries.clear();
  work.placed = 0;
  // The series names hold no new file now: the old ones may come back.
  if (!work.placing_record.empty()) fs::remove(work.placing_record, ignored);
  work.placing_record.clear();
  std::string note;
  while (!work.aside.empty()) {
    const auto [name, temporary] = work.aside.back();
    std::error_code error;
    if (!rename_no_replace(temporary, name, error) && note.empty())
      note = "; the old " + name + " is kept as " + temporary;
    work.aside.pop_back();
  }
  // A next run finds the record of what could not be put back.
  if (note.empty() && !work.aside_record.empty())
    fs::remove(work.aside_record, ignored);
  return note;
}

// |written| failed with |problem|, once everything this run did is undone.
SeriesWritten failed(const std::vector<SeriesFile>& files, SeriesWork& work,
                     SeriesWritten written, const std::string& problem) {
  written.ok = false;
  written.problem = problem + undo(files, work);
  return written;
}

// |written| stopped by a signal, once everything this run did is undone.
SeriesWritten stopped(const std::vector<SeriesFile>& files, SeriesWork& work,
                      SeriesWritten written) {
  written.stopped = true;
  return failed(files, work, written, "stopped by a signal");
}

// write_series() with what it did kept in |work|, so that whatever stops
// it, even an exception, leaves that to be undone.
SeriesWritten write_series_into(const std::vector<SeriesFile>& files, bool copy,
                                bool force, const SeriesPlan& plan,
                                SeriesWork& work) {
  SeriesWritten written;
  const Mended mended = mend_leftovers(work);
  written.leftovers_removed = mended.removed;
  written.old_files_put_back = mended.put_back;
  if (!mended.ok) {
    written.problem = mended.problem;
    return written;
  }
  if (!force && mended.put_back != 0) {
    written.problem =
        "the old series is back under its names; give -f to replace it";
    return written;
  }
  // The last capture's buffer is handed to the next one, which fills it.
  MadeCapture made;
  for (const SeriesFile& file : files) {
    if (stop_requested()) return stopped(files, work, written);
    std::error_code error;
    bool copied = false, exists = true;
    std::string temporary;
    std::string reason;
    if (file.capture) {
      made.file.clear();
      if (!file.capture(made, reason))
        return failed(files, work, written,
                      "cannot write " + file.name + ": " + reason);
    }
    for (int attempt = 0; exists && attempt < kTemporaryNameTries; ++attempt) {
      temporary = temporary_name(work, ".part");
      if (file.capture) {
        error.clear();
        if (!made.file.empty()) {
          fs::create_hard_link(made.file, temporary, error);
          if (!error) break;
          exists = error == std::errc::file_exists;
          if (exists) continue;
          // No link can be made here: the bytes are written instead.
          error.clear();
        }
        write_bytes(made.bytes, temporary, error);
        exists = error == std::errc::file_exists;
        if (!error) break;
        // Whatever a failed write left is this run's own.
        std::error_code ignored;
        if (!exists) fs::remove(temporary, ignored);
        continue;
      }
      if (make_file(file.shot, temporary, copy, copied, exists, error)) break;
      // Whatever a failed copy left is this run's own.
      std::error_code ignored;
      if (!exists && fs::exists(fs::symlink_status(temporary, ignored)))
        fs::remove(temporary, ignored);
    }
    if (error)
      return failed(files, work, written,
                    "cannot write " + file.name + ": " + error.message());
    // Room was reserved: this cannot fail, so the new file is never lost.
    work.temporaries.push_back(std::move(temporary));
    if (file.capture)
      ++written.captures;
    else if (copied)
      ++written.copies;
    else
      ++written.links;
  }
  if (plan.ready && !plan.ready(written))
    return failed(files, work, written,
                  "the series was not put in place, as the report could not "
                  "be written");
  if (stop_requested()) return stopped(files, work, written);

  if (force) {
    std::vector<std::string> old_names = plan.every_name;
    if (old_names.empty())
      for (const SeriesFile& file : files) old_names.push_back(file.name);
    std::vector<AsideFile> old_files;
    for (const std::string& name : old_names)
      if (exists_here(name))
        old_files.push_back({name, temporary_name(work, kOldEnding)});
    if (!old_files.empty()) {
      // A killed run leaves where each old file went.
      std::error_code error;
      const std::string record = record_name(work, kAsideEnding);
      if (!write_record(work, aside_record(work, old_files), record, error))
        return failed(files, work, written,
                      "cannot replace " + old_files.front().name + ": " +
                          error.message());
      work.aside_record = record;
    }
    // Frame 1 first: from then on no mix of old and new frames is a
    // transfer.
    for (const AsideFile& file : old_files) {
      if (stop_requested()) return stopped(files, work, written);
      std::error_code error;
      if (!rename_no_replace(file.name, file.aside, error)) {
        if (error == std::errc::no_such_file_or_directory) continue;
        return failed(files, work, written,
                      "cannot replace " + file.name + ": " + error.message());
      }
      work.aside.emplace_back(file.name, file.aside);
    }
    if (!old_files.empty()) {
      // A killed run leaves which new files it was putting in place, so
      // that the next run can tell them from anything else.
      std::vector<PlacedFile> placed;
      for (std::size_t i = 0; i < files.size(); ++i) {
        placed.push_back({files[i].name, FileKey{}});
        if (!file_key(work.temporaries[i], placed.back().key))
          return failed(
              files, work, written,
              "cannot write " + files[i].name + ": " +
                  std::error_code(errno, std::generic_category()).message());
      }
      std::error_code error;
      const std::string record = record_name(work, kPlacingEnding);
      if (!write_record(work, placing_record(placed), record, error))
        return failed(files, work, written,
                      "cannot replace " + old_files.front().name + ": " +
                          error.message());
      work.placing_record = record;
    }
  }
  // Frame 1 last: the new series is a transfer only once it is whole.
  for (std::size_t i = files.size(); i-- > 0;) {
    if (stop_requested()) return stopped(files, work, written);
    std::error_code error;
    if (!rename_no_replace(work.temporaries[i], files[i].name, error))
      return failed(files, work, written,
                    "cannot write " + files[i].name + ": " + error.message());
    ++work.placed;
  }
  if (stop_requested()) return stopped(files, work, written);
  // The new series is in place: the old files go, then the records, the
  // one that every old file was aside last.
  std::error_code ignored;
  for (const auto& [name, aside] : work.aside) fs::remove(aside, ignored);
  work.aside.clear();
  if (!work.aside_record.empty()) fs::remove(work.aside_record, ignored);
  if (!work.placing_record.empty()) fs::remove(work.placing_record, ignored);
  work.aside_record.clear();
  work.placing_record.clear();
  written.ok = true;
  return written;
}

}  // namespace

std::vector<std::string> every_series_name(const std::string& prefix,
                                           unsigned digits) {
  std::vector<std::string> names;
  for (unsigned n = 1; n <= kMostFrames; ++n)
    names.push_back(series_name(prefix, digits, static_cast<std::uint8_t>(n)));
  return names;
}

std::string killed_run_note(const SeriesWritten& written) {
  const auto files = [](unsigned n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? " file" : " files");
  };
  if (written.old_files_put_back != 0) {
    std::string note = "put back " +
                       files(written.old_files_put_back, "old series") +
                       " that an earlier run that was killed had moved aside";
    if (written.leftovers_removed != 0)
      note += ", and removed " + files(written.leftovers_removed, "temporary") +
              " it left";
    return note;
  }
  if (written.leftovers_removed != 0)
    return "removed " + files(written.leftovers_removed, "temporary") +
           " left by an earlier run that was killed";
  return "";
}

SeriesWritten write_series(const std::vector<SeriesFile>& files, bool copy,
                           bool force, const SeriesPlan& plan) {
  SeriesWritten written;
  if (files.empty()) {
    written.ok = true;
    return written;
  }
  SeriesWork work;
  HeldLock lock;
  try {
    work.folder = folder_of(files.front().name);
    const std::string mark = series_mark(files.front().name);
    work.start = std::string(kTemporaryStart) + mark + "-";
    bool in_use = false;
    if (plan.held_lock == nullptr &&
        !take_series_lock(files.front().name, lock, in_use, written.problem)) {
      written.in_use = in_use;
      return written;
    }
    work.temporaries.reserve(files.size());
    work.aside.reserve(kMostFrames);
    written = write_series_into(files, copy, force, plan, work);
  } catch (const std::exception& error) {
    written = failed(files, work, SeriesWritten{},
                     std::string("cannot write the series: ") + error.what());
  }
  if (plan.held_lock == nullptr) release_lock(lock);
  return written;
}

bool take_series_lock(const std::string& first, HeldLock& lock, bool& in_use,
                      std::string& problem) {
  std::error_code error;
  const std::string lock_name =
      (folder_of(first) / (kTemporaryStart + series_mark(first) + ".lock"))
          .string();
  if (take_lock(lock_name, lock, in_use, error)) return true;
  problem = in_use ? "the series " + first +
                         " is in use by another run of scantape-pick"
                   : "cannot lock the series " + first + ": " + error.message();
  return false;
}

std::string series_temporary_start(const std::string& first) {
  return std::string(kTemporaryStart) + series_mark(first) + "-";
}
