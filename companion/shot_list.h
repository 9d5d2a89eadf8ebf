#ifndef SCANTAPE_COMPANION_SHOT_LIST_H_
#define SCANTAPE_COMPANION_SHOT_LIST_H_

// Turns the SHOT arguments into the list of shots, in name order: what a
// folder operand gives, for both companions.

#include <cstdint>
#include <string>
#include <vector>

#include "companion/file_key.h"
#include "companion/recording_name.h"

// A SHOT argument that gave no shot, and why.
struct ShotListFault {
  std::string name;
  std::string reason;
};

struct ShotList {
  // Every shot once, in name order.
  std::vector<std::string> shots;
  // Directories that could not be listed.
  std::vector<ShotListFault> faults;
  // Names left out because they reach a file already listed: the same
  // path spelt again, a symbolic link, a hard link.
  std::uint32_t same_file = 0;
};

// True when |a| comes before |b| in name order: as text, except that runs
// of digits compare by their value, so that shot9.bmp comes before
// shot10.bmp; names that differ only in leading zeros fall back to plain
// byte order, so the order is total.
bool name_order_less(const std::string& a, const std::string& b);

// True for a name ending in ".bmp", in any letter case.
bool has_bmp_extension(const std::string& name);

// True for a name ending in ".bmp", ".png", ".jpg" or ".jpeg", in any
// letter case: the pictures a directory gives as shots.
bool has_picture_extension(const std::string& name);

// A directory gives the entries directly inside it that are not
// directories themselves and are named as pictures (has_picture_extension())
// or as recordings (has_video_extension()), together in name order; a file
// there with any other name, or none, is not a shot, since a folder of
// shots also holds notes, logs and thumbnails (named as an argument, such a
// file is a shot). Any other argument is a shot as named, even when
// it does not exist (it then counts as a shot that cannot be read). One
// file is one shot, so that it never gets two votes: a file reached by
// several names, however its path is written ("shots/s1.bmp",
// "shots//s1.bmp", "shots\\s1.bmp" on Windows), through a symbolic link
// or as a hard link, as the file system tells, is taken once, by the first
// of its names in name order. A name that cannot be looked at is taken
// once however it is spelt.
ShotList list_shots(const std::vector<std::string>& arguments);

// list_shots() but for the files reached by several names: each path is
// taken once however it is spelt, in name order, and same_file counts the
// spellings left out. drop_same_files() then takes each file once; a
// caller that opens every shot anyway learns the files' keys there, and
// saves looking each name up first.
ShotList list_shot_paths(const std::vector<std::string>& arguments);

// For each shot of |shots| in turn, whether it is a file an earlier shot
// already is, so that it is left out: by |keys[k]| where |keyed[k]| (the
// key of the file as opened), else by file_key() of its name; a name that
// cannot be looked at is never the same file as another.
std::vector<bool> same_files(const std::vector<std::string>& shots,
                             const std::vector<FileKey>& keys,
                             const std::vector<bool>& keyed);

#endif  // SCANTAPE_COMPANION_SHOT_LIST_H_
