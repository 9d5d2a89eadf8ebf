/*
 * Turns the options into the names a run writes to, refusing before anything is written there. The
 * K7 name is checked first, then the series prefix is chosen, and the series names are checked
 * last, on the final prefix. When the series is not to be shown, its prefix lies in a randomly
 * named folder that the target owns, so the target must outlive every use of those files.
 */
#include "pick/pick_target.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "companion/shown_name.h"
#include "pick/pick_report.h"
#include "pick/series_names.h"

namespace {

// Creates |folder| beside the file |beside|; false with |reason|.
bool make_series_folder(const std::string& beside, SeriesFolder& folder,
                        std::string& reason) {
  namespace fs = std::filesystem;
  // Empty when the K7 name has no directory part; the folder is then made in the current
  // directory.
  const fs::path parent = fs::path(beside).parent_path();
  std::random_device device;
  std::mt19937 generator(device());
  constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = ".scantape-pick-";
    // The size less one leaves out the string's closing NUL, so the index runs from 0 to 35.
    for (int i = 0; i < 6; ++i)
      name += kLetters[generator() % (sizeof kLetters - 1)];
    name += ".series";
    const fs::path path = parent / name;
    std::error_code error;
    // A directory already there gives false without an error, and another name is tried; a real
    // error ends the search at once.
    if (fs::create_directory(path, error)) {
      folder.path = path.string();
      return true;
    }
    if (error) {
      reason = error.message();
      return false;
    }
  }
  reason = "no free name for a folder";
  return false;
}

}  // namespace

SeriesFolder::~SeriesFolder() {
  if (path.empty()) return;
  // With an error code, a failed removal is dropped rather than thrown out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

bool settle_target(const PickOptions& options,
                   const std::vector<std::string>& shots, PickTarget& target,
                   std::ostream& err) {
  const bool k7 = !options.k7.empty();
  target.k7_file = k7 ? k7_base_name(options.k7) + ".k7" : std::string();
  if (k7 && !options.force) {
    std::error_code error;
    // The link itself is looked at, not what it points to, so a dangling link also counts as a
    // file that is there.
    if (std::filesystem::exists(
            std::filesystem::symlink_status(target.k7_file, error))) {
      report_missing_shots(shots, err);
      err << kProgram << "the K7 file " << shown_path(target.k7_file)
          << " exists: use -f to replace it; nothing written\n";
      return false;
    }
  }
  target.prefix = options.prefix;
  target.digits = options.digits;
  target.series_shown = !k7 || options.output_given;
  // With only the K7 asked for, the series is made in a folder of its own
  // and goes with it.
  if (!target.series_shown) {
    std::string reason;
    if (!make_series_folder(target.k7_file, target.folder, reason)) {
      err << kProgram << "cannot make a folder beside "
          << shown_path(target.k7_file) << ": " << reason
          << "; nothing written\n";
      return false;
    }
    target.prefix =
        (std::filesystem::path(target.folder.path) / "cap").string();
  }
  // On a refusal here, a folder already made is removed when the caller's target is destroyed.
  std::string problem;
  if (!check_series_names(target.prefix, target.digits, shots, options.force,
                          problem)) {
    report_missing_shots(shots, err);
    // The problem names series files and shots: shown escaped, as names.
    err << kProgram << shown_path(problem) << "\n";
    return false;
  }
  return true;
}
