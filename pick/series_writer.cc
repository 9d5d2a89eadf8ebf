#include "pick/series_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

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

std::string temporary_name(const std::string& name, int attempt) {
  return name + "." + std::to_string(process_number()) + "-" +
         std::to_string(attempt) + ".part";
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
  for (;;) {
    const std::size_t got =
        std::fread(buffer.data(), 1, buffer.size(), from.file);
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
  }
  if (error) return;
  errno = 0;
  std::FILE* written = to.file;
  to.file = nullptr;
  const int closed = std::fclose(written);
  if (closed != 0)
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
    fs::create_hard_link(shot, temporary, error);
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

// The files a run of write_series() made: the temporary name of each
// series file, the first |renamed| of them since renamed into place.
struct MadeFiles {
  std::vector<std::string> temporaries;
  std::size_t renamed = 0;
};

void remove_made(const std::vector<SeriesFile>& files, const MadeFiles& made) {
  std::error_code ignored;
  for (std::size_t i = 0; i < made.temporaries.size(); ++i)
    fs::remove(i < made.renamed ? files[i].name : made.temporaries[i], ignored);
}

// write_series() with what it made kept in |made|, so that whatever stops
// it, even an exception, leaves that to be removed.
SeriesWritten write_series_into(const std::vector<SeriesFile>& files, bool copy,
                                bool force, MadeFiles& made) {
  SeriesWritten written;
  for (const SeriesFile& file : files) {
    std::error_code error;
    bool copied = false, exists = true;
    std::string temporary;
    for (int attempt = 0; exists && attempt < kTemporaryNameTries; ++attempt) {
      temporary = temporary_name(file.name, attempt);
      if (make_file(file.shot, temporary, copy, copied, exists, error)) break;
      // Whatever a failed copy left is this run's own.
      std::error_code ignored;
      if (!exists && fs::exists(fs::symlink_status(temporary, ignored)))
        fs::remove(temporary, ignored);
    }
    if (error) {
      remove_made(files, made);
      written.problem = "cannot write " + file.name + ": " + error.message();
      return written;
    }
    // Room was reserved: this cannot fail, so the new file is never lost.
    made.temporaries.push_back(std::move(temporary));
    if (copied)
      ++written.copies;
    else
      ++written.links;
  }

  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    if (!force && fs::exists(fs::symlink_status(files[i].name, error))) {
      error = std::make_error_code(std::errc::file_exists);
    } else {
      fs::rename(made.temporaries[i], files[i].name, error);
    }
    if (error) {
      remove_made(files, made);
      written.problem =
          "cannot write " + files[i].name + ": " + error.message();
      return written;
    }
    made.renamed = i + 1;
  }
  written.ok = true;
  return written;
}

}  // namespace

SeriesWritten write_series(const std::vector<SeriesFile>& files, bool copy,
                           bool force) {
  MadeFiles made;
  try {
    made.temporaries.reserve(files.size());
    return write_series_into(files, copy, force, made);
  } catch (const std::exception& error) {
    remove_made(files, made);
    SeriesWritten failed;
    failed.problem = std::string("cannot write the series: ") + error.what();
    return failed;
  }
}
