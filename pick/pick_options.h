#ifndef SCANTAPE_PICK_PICK_OPTIONS_H_
#define SCANTAPE_PICK_PICK_OPTIONS_H_

// The command line of scantape-pick, read into a plain record.

#include <string>
#include <vector>

#include "companion/grid_text.h"

// What the user asked for.
struct PickOptions {
  // The series is PREFIX + frame number padded to |digits| + ".bmp".
  std::string prefix = "cap";
  unsigned digits = 3;
  // Replace existing series files.
  bool force = false;
  // Write copies of the winning shots instead of hard links, so that the
  // series stays whole when the shots are deleted or edited later.
  bool copy = false;
  // Shots judged at once; 0 for one per CPU the process may run on.
  unsigned jobs = 0;
  // The grid is where the user put it (|grid|, in frame pixels, for
  // shots of every size) instead of where the shots show it.
  bool grid_given = false;
  GridRectangle grid;
  std::vector<std::string> shots;
};

// What the command line asks the program to do.
enum class PickCommand { kRun, kHelp, kVersion, kUsageError };

struct ParsedCommandLine {
  PickCommand command = PickCommand::kUsageError;
  // The help or version text (for standard output), or the one line that
  // says what is wrong with the command line (for standard error).
  std::string text;
};

// The usage line, also the first line of the help text.
std::string pick_usage_line();

// The help text: the usage line, what the program does, the options, the
// exit statuses and where the manual is, in the form all three programs
// share.
std::string pick_help_text();

// Reads |argv| into |options|. Never throws.
ParsedCommandLine parse_pick_options(int argc, const char* const* argv,
                                     PickOptions& options);

#endif  // SCANTAPE_PICK_PICK_OPTIONS_H_
