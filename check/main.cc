// scantape-check: explains, capture by capture, what scantape would make of
// a set of screen captures, and why.

#include <cstdio>
#include <utility>

#include "check/check_options.h"
#include "check/check_run.h"
#include "check/platform.h"
#include "companion/large_blocks.h"

int main(int argc, char** argv) {
  give_large_blocks_back();
  CheckCommand command =
      parse_check_command(argc, argv, SCANTAPE_CHECK_VERSION);
  switch (command.kind) {
    case CommandKind::kHelp:
    case CommandKind::kVersion:
      std::printf("%s\n", command.text.c_str());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandKind::kUsageError:
      std::fprintf(stderr,
                   "scantape-check: %s\n%sTry 'scantape-check --help'\n",
                   command.text.c_str(), usage_text().c_str());
      return 2;
    case CommandKind::kCheck:
      break;
  }
  ignore_file_size_signal();
  return run_check(std::move(command), stdout, stderr);
}
