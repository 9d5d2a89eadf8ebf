#ifndef SCANTAPE_PICK_SERIES_NAMES_H_
#define SCANTAPE_PICK_SERIES_NAMES_H_

// The names of the series files, and their check against the shots before
// any shot is read.

#include <cstdint>
#include <string>
#include <vector>

// The name of the series file of frame |frame|.
std::string series_name(const std::string& prefix, unsigned digits,
                        std::uint8_t frame);

// Every name the series can have, frames 1 to 255 in order.
std::vector<std::string> every_series_name(const std::string& prefix,
                                           unsigned digits);

// Checks the names of every series file that a run could write (frames 1
// to 255, as the highest frame is not known before the shots are read):
// - the directory of the series must exist;
// - no series name may be one of |shots|, whether by the same name or as
//   the same file reached by another name (a hard or symbolic link, another
//   path to the same directory), even with |force|; a new file that a
//   killed run of the series recorded before putting it in place does not
//   count, as write_series() mends what that run left;
// - an existing series name must not be a directory, even with |force|;
// - without |force|, no series file may exist.
// Returns false with the one line that says why in |problem|.
bool check_series_names(const std::string& prefix, unsigned digits,
                        const std::vector<std::string>& shots, bool force,
                        std::string& problem);

#endif  // SCANTAPE_PICK_SERIES_NAMES_H_
