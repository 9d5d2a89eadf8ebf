#include "pick/series_journal.h"

namespace fs = std::filesystem;

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace {

// The last line of a whole record.
constexpr const char* kRecordEnd = "end\n";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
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

// What one killed run left beside the series, besides its temporary files.
struct KilledRun {
  std::vector<std::string> olds;
  std::string aside_record;
  std::string placing_record;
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

}  // namespace

std::string plain_path(const std::string& name) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(name, error), error);
  if (error) path = fs::absolute(name, error).lexically_normal();
  return path.string();
}

std::string absolute_name(const std::string& name) {
  std::error_code error;
  const fs::path path = fs::absolute(name, error);
  return (error ? fs::path(name) : path).lexically_normal().string();
}

fs::path folder_of(const std::string& name) {
  fs::path folder = fs::path(name).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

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

std::string temporary_name(SeriesWork& work, const char* ending) {
  return (work.folder / (work.start + std::to_string(process_number()) + "-" +
                         std::to_string(work.next_number++) + ending))
      .string();
}

std::string record_name(const SeriesWork& work, const char* ending) {
  return (work.folder /
          (work.start + std::to_string(process_number()) + ending))
      .string();
}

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

std::string aside_record(const SeriesWork& work,
                         const std::vector<AsideFile>& files) {
  std::string record;
  for (const AsideFile& file : files) {
    put_name(record, absolute_name(file.name));
    put_name(record, (work.folder / file.aside).filename().string());
  }
  return record + kRecordEnd;
}

std::string placing_record(const std::vector<PlacedFile>& files) {
  std::string record;
  for (const PlacedFile& file : files) {
    record += std::to_string(file.key.device) + ' ' +
              std::to_string(file.key.index) + ' ';
    put_name(record, absolute_name(file.name));
  }
  return record + kRecordEnd;
}

bool exists_here(const std::string& name) {
  std::error_code error;
  return fs::exists(fs::symlink_status(name, error));
}

bool is_file(const std::string& name, const FileKey& key) {
  FileKey found;
  return exists_here(name) && file_key(name, found) && found == key;
}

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
