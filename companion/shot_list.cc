/*
 * Expands the shot arguments into one list without repeats, ordered so that numbers inside names
 * sort by value. list_shot_paths() lists directories one level deep, drops repeated spellings and
 * sorts; list_shots() then drops later names of a file, as same_files() marks them. The sort has
 * to come before that second step, because the first name in the list is the one kept.
 */
#include "companion/shot_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares the digit runs starting at a[i] and b[j], by value; advances
// both past their runs. Returns <0, 0 or >0.
int compare_numbers(const std::string& a, std::size_t& i, const std::string& b,
                    std::size_t& j) {
  // The last digit stays even when it is zero, so "000" compares as "0".
  while (i < a.size() && a[i] == '0' && i + 1 < a.size() && is_digit(a[i + 1]))
    ++i;
  while (j < b.size() && b[j] == '0' && j + 1 < b.size() && is_digit(b[j + 1]))
    ++j;
  const std::size_t a_start = i, b_start = j;
  while (i < a.size() && is_digit(a[i])) ++i;
  while (j < b.size() && is_digit(b[j])) ++j;
  // With leading zeros gone, the longer run is the larger number (9 before 10), and runs of equal
  // length order as text. Nothing is converted to an integer, so no run can overflow.
  const std::size_t a_length = i - a_start, b_length = j - b_start;
  if (a_length != b_length) return a_length < b_length ? -1 : 1;
  return a.compare(a_start, a_length, b, b_start, b_length);
}

}  // namespace

bool name_order_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const int order = compare_numbers(a, i, b, j);
      if (order != 0) return order < 0;
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) <
             static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

bool has_bmp_extension(const std::string& name) {
  return ends_in_any_case(name, ".bmp");
}

bool has_picture_extension(const std::string& name) {
  for (std::string_view ending : {".bmp", ".png", ".jpg", ".jpeg"})
    if (ends_in_any_case(name, ending)) return true;
  return false;
}

ShotList list_shot_paths(const std::vector<std::string>& arguments) {
  namespace fs = std::filesystem;
  ShotList list;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
      list.shots.push_back(argument);
      continue;
    }
    // A failure to open or to step lands in |error| and ends the loop; entries taken before it
    // stay listed.
    for (fs::directory_iterator entry(argument, error), end;
         !error && entry != end; entry.increment(error)) {
      const std::string name = entry->path().string();
      if (!has_picture_extension(name) && !has_video_extension(name)) continue;
      // Its own error code, so that a failed look at one entry neither stops the listing nor
      // faults the directory.
      std::error_code kind_error;
      if (entry->is_directory(kind_error)) continue;
      list.shots.push_back(name);
    }
    if (error) list.faults.push_back({argument, error.message()});
  }
  // The first spelling of each path stays.
  std::set<std::string> seen;
  std::vector<std::string> once;
  for (std::string& shot : list.shots) {
    // Normalising works on the text alone: "shots//./s10.bmp" becomes "shots/s10.bmp", while links
    // stay unresolved.
    if (seen.insert(fs::path(shot).lexically_normal().generic_string()).second)
      once.push_back(std::move(shot));
    else
      ++list.same_file;
  }
  std::sort(once.begin(), once.end(), name_order_less);
  list.shots = std::move(once);
  return list;
}

std::vector<bool> same_files(const std::vector<std::string>& shots,
                             const std::vector<FileKey>& keys,
                             const std::vector<bool>& keyed) {
  std::vector<bool> same(shots.size(), false);
  std::set<FileKey> files;
  for (std::size_t k = 0; k < shots.size(); ++k) {
    FileKey key;
    const bool known = k < keyed.size() && keyed[k];
    if (known) key = keys[k];
    // The insert runs only with a key in hand, so two missing files are not matched through equal
    // default keys.
    if ((known || file_key(shots[k], key)) && !files.insert(key).second)
      same[k] = true;
  }
  return same;
}

ShotList list_shots(const std::vector<std::string>& arguments) {
  ShotList list = list_shot_paths(arguments);
  // Then the first name of each file in name order.
  const std::vector<bool> same = same_files(list.shots, {}, {});
  std::vector<std::string> once;
  for (std::size_t k = 0; k < list.shots.size(); ++k) {
    // Adds to the repeated spellings list_shot_paths() already counted.
    if (same[k])
      ++list.same_file;
    else
      once.push_back(std::move(list.shots[k]));
  }
  list.shots = std::move(once);
  return list;
}
