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
#include "pick/series_journal.h"
#include "pick/series_names.h"
#include "pick/tally.h"

namespace fs = std::filesystem;

namespace {

// Temporary names tried beside one series file before giving up.
constexpr int kTemporaryNameTries = 100;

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

// Makes |file| under a new temporary name of |work|, |temporary|, another
// tried where one is taken: written from |bytes| when it is a capture, else
// linked to its shot or copied (|copied|). False with |error| set.
bool make_temporary(const SeriesFile& file,
                    const std::vector<std::uint8_t>& bytes, bool copy,
                    SeriesWork& work, std::string& temporary, bool& copied,
                    std::error_code& error) {
  bool exists = true;
  for (int attempt = 0; exists && attempt < kTemporaryNameTries; ++attempt) {
    temporary = temporary_name(work, kPartEnding);
    if (file.capture) {
      error.clear();
      write_bytes(bytes, temporary, error);
      exists = error == std::errc::file_exists;
    } else {
      make_file(file.shot, temporary, copy && !file.made_by_run, copied, exists,
                error);
    }
    if (!error) return true;
    // Whatever a failed write or copy left is this run's own.
    std::error_code ignored;
    if (!exists && fs::exists(fs::symlink_status(temporary, ignored)))
      fs::remove(temporary, ignored);
  }
  return false;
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
  std::vector<std::uint8_t> bytes;
  for (const SeriesFile& file : files) {
    if (stop_requested()) return stopped(files, work, written);
    std::string reason;
    if (file.capture && !file.capture(bytes, reason))
      return failed(files, work, written,
                    "cannot write " + file.name + ": " + reason);
    std::error_code error;
    bool copied = false;
    std::string temporary;
    if (!make_temporary(file, bytes, copy, work, temporary, copied, error))
      return failed(files, work, written,
                    "cannot write " + file.name + ": " + error.message());
    // Room was reserved: this cannot fail, so the new file is never lost.
    work.temporaries.push_back(std::move(temporary));
    if (file.capture || file.made_by_run)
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
