#include "pick/series_names.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "capture/frame_decoder.h"
#include "companion/file_key.h"
#include "pick/series_journal.h"

namespace fs = std::filesystem;

namespace {

// The last part of a path in lower case (ASCII): a shot can only be a
// series file reached by another path when these match, even where the
// file system ignores letter case.
std::string folded_file_name(const std::string& name) {
  std::string folded = fs::path(name).filename().string();
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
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
  // A killed run's new files are no old series: the run that mends what it
  // left removes them, so they may be links to the shots.
  const std::set<std::pair<std::string, FileKey>> killed_runs_files =
      killed_runs_new_files(series_name(prefix, digits, 1));
  // A series name that names nothing is its folder's plain path and its
  // own file name: the folder is resolved once, not once a name.
  const fs::path plain_directory = plain_path(directory.string());
  for (unsigned n = 1; n <= kMostFrames; ++n) {
    const std::string name =
        series_name(prefix, digits, static_cast<std::uint8_t>(n));
    file_names.insert(folded_file_name(name));
    error.clear();
    const fs::file_status status = fs::symlink_status(name, error);
    if (error || !fs::exists(status)) {
      by_path.emplace((plain_directory / fs::path(name).filename()).string(),
                      name);
      continue;
    }
    by_path.emplace(plain_path(name), name);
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

std::vector<std::string> every_series_name(const std::string& prefix,
                                           unsigned digits) {
  std::vector<std::string> names;
  for (unsigned n = 1; n <= kMostFrames; ++n)
    names.push_back(series_name(prefix, digits, static_cast<std::uint8_t>(n)));
  return names;
}
