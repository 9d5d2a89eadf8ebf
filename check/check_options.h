#ifndef SCANTAPE_CHECK_CHECK_OPTIONS_H_
#define SCANTAPE_CHECK_CHECK_OPTIONS_H_

// The command line of scantape-check, read into a plain record:
//   scantape-check [OPTION]... [--frame N] CAPTURE...
//   scantape-check [OPTION]... --series PREFIX DIGITS COUNT
//   scantape-check [--from TIME] [--to TIME] [OPTION]... VIDEO...
// with the options --overlay DIR, --rectify DIR and --grid X,Y,W,H.

#include <cstdint>
#include <string>
#include <vector>

#include "check/frame_grid.h"
#include "check/video_range.h"

// One capture to check, with the frame number it must hold (0 when it is
// read from the capture) and the overlay picture it gets ("" for none).
struct CaptureToCheck {
  std::string name;
  std::uint8_t expected_frame = 0;
  std::string overlay;
  // The rectified capture it gets ("" for none).
  std::string rectified;
};

enum class CommandKind { kCheck, kHelp, kVersion, kUsageError };

struct CheckCommand {
  CommandKind kind = CommandKind::kUsageError;
  // What to check, in order, for kCheck.
  std::vector<CaptureToCheck> captures;
  // The directory of the overlay pictures, "" when none are asked for.
  std::string overlay_dir;
  // The directory of the rectified captures, "" when none are asked for.
  std::string rectify_dir;
  // The grid given on the command line, instead of searching.
  bool grid_given = false;
  GridRectangle grid;
  // Only what fails is printed, with the summary: the captures that do
  // not decode, a recording's missing frames.
  bool brief = false;
  // The span of presentation times checked in each recording operand.
  VideoTimeRange range;
  // The help text for kHelp, the version line for kVersion, the fault for
  // kUsageError; each without a final newline.
  std::string text;
};

// The three usage lines, each ending in a newline.
std::string usage_text();

// The overlay picture of capture |name| in |dir|: the file name without its
// directory and without ".bmp", then ".png".
std::string overlay_path(const std::string& dir, const std::string& name);

// The rectified capture of |name| in |dir|: the file name without its
// directory and without its extension, then ".bmp".
std::string rectified_path(const std::string& dir, const std::string& name);

// Reads the command line; never throws. |version| is the project's version.
CheckCommand parse_check_command(int argc, const char* const* argv,
                                 const std::string& version);

#endif  // SCANTAPE_CHECK_CHECK_OPTIONS_H_
