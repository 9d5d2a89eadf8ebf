#ifndef SCANTAPE_PICK_SHOT_LIST_H_
#define SCANTAPE_PICK_SHOT_LIST_H_

// Turns the SHOT arguments into the list of shots, in name order.

#include <string>
#include <vector>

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
};

// True when |a| comes before |b| in name order: as text, except that runs
// of digits compare by their value, so that shot9.bmp comes before
// shot10.bmp; names that differ only in leading zeros fall back to plain
// byte order, so the order is total.
bool name_order_less(const std::string& a, const std::string& b);

// True for a name ending in ".bmp", in any letter case.
bool has_bmp_extension(const std::string& name);

// A directory gives the .bmp entries directly inside it that are not
// directories themselves; any other argument is a shot as named, even when
// it does not exist (it then counts as a shot that cannot be read). A shot
// named twice, however its path is written ("shots/s1.bmp", "shots//s1.bmp",
// "shots\\s1.bmp" on Windows), is taken once, as first named, so that it
// never gets two votes.
ShotList list_shots(const std::vector<std::string>& arguments);

#endif  // SCANTAPE_PICK_SHOT_LIST_H_
