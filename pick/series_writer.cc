#include "pick/series_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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
    if (file_key(name, key)) by_file.emplace(key, name);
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
};

// A new temporary name in the series folder, such as
// ".scantape-pick-MARK-PID-N.part": its length never depends on the
// series names.
std::string temporary_name(SeriesWork& work, const char* ending) {
  return (work.folder / (work.start + std::to_string(process_number()) + "-" +
                         std::to_string(work.next_number++) + ending))
      .string();
}

// Removes what an earlier run of the same series left behind: only a run
// that was killed leaves any, as this run holds the series now.
unsigned remove_leftovers(const SeriesWork& work) {
  unsigned removed = 0;
  std::error_code error;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(work.folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(work.start, 0) == 0) found.push_back(it->path());
  }
  for (const fs::path& path : found) {
    std::error_code ignored;
    if (fs::remove(path, ignored)) ++removed;
  }
  return removed;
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
  std::string note;
  while (!work.aside.empty()) {
    const auto [name, temporary] = work.aside.back();
    std::error_code error;
    if (!rename_no_replace(temporary, name, error) && note.empty())
      note = "; the old " + name + " is kept as " + temporary;
    work.aside.pop_back();
  }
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
  written.leftovers_removed = remove_leftovers(work);
  for (const SeriesFile& file : files) {
    if (stop_requested()) return stopped(files, work, written);
    std::error_code error;
    bool copied = false, exists = true;
    std::string temporary;
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (file.capture && !file.capture(bytes, reason))
      return failed(files, work, written,
                    "cannot write " + file.name + ": " + reason);
    for (int attempt = 0; exists && attempt < kTemporaryNameTries; ++attempt) {
      temporary = temporary_name(work, ".part");
      if (file.capture) {
        error.clear();
        write_bytes(bytes, temporary, error);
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
    // Frame 1 first: from then on no mix of old and new frames is a
    // transfer.
    std::vector<std::string> old_names = plan.every_name;
    if (old_names.empty())
      for (const SeriesFile& file : files) old_names.push_back(file.name);
    for (const std::string& name : old_names) {
      if (stop_requested()) return stopped(files, work, written);
      std::error_code error;
      if (!fs::exists(fs::symlink_status(name, error))) continue;
      const std::string aside = temporary_name(work, ".old");
      if (!rename_no_replace(name, aside, error))
        return failed(files, work, written,
                      "cannot replace " + name + ": " + error.message());
      work.aside.emplace_back(name, aside);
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
  // The new series is in place: the old files go.
  for (const auto& [name, aside] : work.aside) {
    std::error_code ignored;
    fs::remove(aside, ignored);
  }
  work.aside.clear();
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
    std::error_code error;
    const std::string lock_name =
        (work.folder / (kTemporaryStart + mark + ".lock")).string();
    if (!take_lock(lock_name, lock, in_use, error)) {
      written.in_use = in_use;
      written.problem = in_use
                            ? "the series " + files.front().name +
                                  " is in use by another run of scantape-pick"
                            : "cannot lock the series " + files.front().name +
                                  ": " + error.message();
      return written;
    }
    work.temporaries.reserve(files.size());
    work.aside.reserve(kMostFrames);
    written = write_series_into(files, copy, force, plan, work);
  } catch (const std::exception& error) {
    written = failed(files, work, SeriesWritten{},
                     std::string("cannot write the series: ") + error.what());
  }
  release_lock(lock);
  return written;
}
