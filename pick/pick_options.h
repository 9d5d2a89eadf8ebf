#ifndef SCANTAPE_PICK_PICK_OPTIONS_H_
#define SCANTAPE_PICK_PICK_OPTIONS_H_

// The command line of scantape-pick, read into a plain record.

#include <cstdint>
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
  // The series is written (-o given); without it and with a K7 asked for,
  // the series is only a step on the way to the K7.
  bool output_given = false;
  // Write the K7 file |k7| ("" for none) of the picked frames, with the
  // load and exec addresses.
  std::string k7;
  std::uint16_t load_address = 0;
  std::uint16_t exec_address = 0;
  // The frames the user expects, 0 when not said: fewer seen is a refusal.
  unsigned frames = 0;
};

// The highest address of the 8-bit machine.
constexpr std::uint32_t kMostAddress = 0xFFFF;

// Reads a machine address: decimal, or hexadecimal after 0x, $ or &H (any
// letter case), from 0 to kMostAddress. False for anything else.
bool parse_address(const std::string& text, std::uint16_t& address);

// The base name that scantape's K7 writer gets for the K7 file |k7|: |k7|
// without its ".k7" when it ends in one, so that NAME and NAME.k7 both
// give the file NAME.k7.
std::string k7_base_name(const std::string& k7);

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
