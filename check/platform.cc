#include "check/platform.h"

#include <csignal>

#ifdef __MINGW32__
// Asks the C runtime to expand wildcards in operands before main, as the
// shell does on POSIX systems and as Windows users expect of a command-line
// program: scantape-check shots\*.bmp. The runtime reads this one variable
// under this name.
extern "C" {
int _dowildcard = -1;
}
#endif

void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
