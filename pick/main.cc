// scantape-pick: from the shots of a screen recording to the numbered
// series of captures that scantape reads.

#include <exception>
#include <iostream>
#include <new>

#include "companion/large_blocks.h"
#include "pick/pick_options.h"
#include "pick/pick_run.h"
#include "pick/platform.h"

namespace {

// The status the help text gives for a command line that cannot be used.
constexpr int kUsageStatus = 2;

}  // namespace

// The command line is settled first: help, version and usage errors return before stop signals are
// caught or any shot is looked at.
int main(int argc, char** argv) {
  PickOptions options;
  const ParsedCommandLine parsed = parse_pick_options(argc, argv, options);
  switch (parsed.command) {
    case PickCommand::kHelp:
    case PickCommand::kVersion:
      std::cout << parsed.text << std::flush;
      // The flush comes before the test because a failed write, as to a full disk, may show only
      // once the buffer is emptied.
      return std::cout ? 0 : 1;
    case PickCommand::kUsageError:
      std::cerr << "scantape-pick: " << parsed.text << "\n"
                << pick_usage_line() << "\n"
                << "Try 'scantape-pick --help' for more information.\n";
      return kUsageStatus;
    case PickCommand::kRun:
      break;
  }
  catch_stop_signals();
  give_large_blocks_back();
  int status = kPickFailed;
  try {
    status =
        run_pick(options, standard_error_is_terminal(), std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "scantape-pick: not enough memory\n";
    return kPickFailed;
  } catch (const std::exception& error) {
    // Such as a file name the system cannot convert.
    std::cerr << "scantape-pick: " << error.what() << "\n";
    return kPickFailed;
  }
  std::cout << std::flush;
  // The report is part of the result: if it did not get out, even a run that succeeded ends with
  // kPickFailed.
  if (!std::cout) {
    std::cerr << "scantape-pick: cannot write the report on standard output\n";
    status = kPickFailed;
  }
  end_if_stop_requested();
  return status;
}
