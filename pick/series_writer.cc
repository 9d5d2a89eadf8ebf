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
std::string undo(const std::vector<std::string>& names, SeriesWork& work) {
  std::error_code ignored;
  for (std::size_t i = 0; i < work.temporaries.size(); ++i) {
    const bool in_place = i >= names.size() - work.placed;
    fs::remove(in_place ? names[i] : work.temporaries[i], ignored);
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

// |write| failed with |problem|, once everything this run did is undone.
bool failed(SeriesWrite& write, const std::string& problem) {
  write.written.ok = false;
  write.written.problem = problem + undo(write.names, write.work);
  write.finished = true;
  return false;
}

// |write| stopped by a signal, once everything this run did is undone.
bool stopped(SeriesWrite& write) {
  write.written.stopped = true;
  return failed(write, "stopped by a signal");
}

// Runs one step of |write|, |step|, unless the write is over; whatever it
// throws fails the write once everything this run did is undone.
template <typename Step>
bool run_step(SeriesWrite& write, const Step& step) {
  if (write.finished) return write.written.ok;
  try {
    return step();
  } catch (const std::exception& error) {
    // Nothing that was counted stands.
    write.written = SeriesWritten{};
    return failed(write,
                  std::string("cannot write the series: ") + error.what());
  }
}

}  // namespace

SeriesWrite::~SeriesWrite() {
  if (finished) return;
  try {
    undo(names, work);
  } catch (const std::exception&) {
    // Nothing more can be put back while the write goes.
  }
}

bool make_series(const std::vector<SeriesFile>& files, bool copy, bool force,
                 SeriesWrite& write) {
  return run_step(write, [&] {
    SeriesWork& work = write.work;
    SeriesWritten& written = write.written;
    for (const SeriesFile& file : files) write.names.push_back(file.name);
    if (files.empty()) return true;
    work.folder = folder_of(files.front().name);
    work.start = series_temporary_start(files.front().name);
    work.temporaries.reserve(files.size());
    work.aside.reserve(kMostFrames);
    const Mended mended = mend_leftovers(work);
    written.leftovers_removed = mended.removed;
    written.old_files_put_back = mended.put_back;
    if (!mended.ok) return failed(write, mended.problem);
    if (!force && mended.put_back != 0)
      return failed(
          write,
          "the old series is back under its names; give -f to replace it");
    // The last capture's buffer is handed to the next one, which fills it.
    std::vector<std::uint8_t> bytes;
    for (const SeriesFile& file : files) {
      if (stop_requested()) return stopped(write);
      std::string reason;
      if (file.capture && !file.capture(bytes, reason))
        return failed(write, "cannot write " + file.name + ": " + reason);
      std::error_code error;
      bool copied = false;
      std::string temporary;
      if (!make_temporary(file, bytes, copy, work, temporary, copied, error))
        return failed(write,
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
    return true;
  });
}

bool move_old_series_aside(const std::vector<std::string>& every_name,
                           bool force, SeriesWrite& write) {
  return run_step(write, [&] {
    SeriesWork& work = write.work;
    if (stop_requested()) return stopped(write);
    if (!force || write.names.empty()) return true;
    const std::vector<std::string>& old_names =
        every_name.empty() ? write.names : every_name;
    std::vector<AsideFile> old_files;
    for (const std::string& name : old_names)
      if (exists_here(name))
        old_files.push_back({name, temporary_name(work, kOldEnding)});
    if (old_files.empty()) return true;
    // A killed run leaves where each old file went.
    std::error_code record_error;
    const std::string aside = record_name(work, kAsideEnding);
    if (!write_record(work, aside_record(work, old_files), aside, record_error))
      return failed(write, "cannot replace " + old_files.front().name + ": " +
                               record_error.message());
    work.aside_record = aside;
    // Frame 1 first: from then on no mix of old and new frames is a
    // transfer.
    for (const AsideFile& file : old_files) {
      if (stop_requested()) return stopped(write);
      std::error_code error;
      if (!rename_no_replace(file.name, file.aside, error)) {
        if (error == std::errc::no_such_file_or_directory) continue;
        return failed(write,
                      "cannot replace " + file.name + ": " + error.message());
      }
      work.aside.emplace_back(file.name, file.aside);
    }
    // A killed run leaves which new files it was putting in place, so that
    // the next run can tell them from anything else.
    std::vector<PlacedFile> placed;
    for (std::size_t i = 0; i < write.names.size(); ++i) {
      placed.push_back({write.names[i], FileKey{}});
      if (!file_key(work.temporaries[i], placed.back().key))
        return failed(
            write,
            "cannot write " + write.names[i] + ": " +
                std::error_code(errno, std::generic_category()).message());
    }
    const std::string placing = record_name(work, kPlacingEnding);
    if (!write_record(work, placing_record(placed), placing, record_error))
      return failed(write, "cannot replace " + old_files.front().name + ": " +
                               record_error.message());
    work.placing_record = placing;
    return true;
  });
}

bool put_series_in_place(SeriesWrite& write) {
  return run_step(write, [&] {
    SeriesWork& work = write.work;
    // Frame 1 last: the new series is a transfer only once it is whole.
    for (std::size_t i = write.names.size(); i-- > 0;) {
      if (stop_requested()) return stopped(write);
      std::error_code error;
      if (!rename_no_replace(work.temporaries[i], write.names[i], error))
        return failed(
            write, "cannot write " + write.names[i] + ": " + error.message());
      ++work.placed;
    }
    if (stop_requested()) return stopped(write);
    // The new series is in place: the old files go, then the records, the
    // one that every old file was aside last.
    std::error_code ignored;
    for (const auto& [name, aside] : work.aside) fs::remove(aside, ignored);
    work.aside.clear();
    if (!work.aside_record.empty()) fs::remove(work.aside_record, ignored);
    if (!work.placing_record.empty()) fs::remove(work.placing_record, ignored);
    work.aside_record.clear();
    work.placing_record.clear();
    write.written.ok = true;
    write.finished = true;
    return true;
  });
}

void give_up_series(SeriesWrite& write, const std::string& problem) {
  if (write.finished) return;
  failed(write, problem);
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
                           bool force,
                           const std::vector<std::string>& every_name) {
  SeriesWritten written;
  if (files.empty()) {
    written.ok = true;
    return written;
  }
  HeldLock lock;
  bool in_use = false;
  if (!take_series_lock(files.front().name, lock, in_use, written.problem)) {
    written.in_use = in_use;
    return written;
  }
  {
    SeriesWrite write;
    if (make_series(files, copy, force, write) &&
        move_old_series_aside(every_name, force, write))
      put_series_in_place(write);
    written = write.written;
  }
  release_lock(lock);
  return written;
}
