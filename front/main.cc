// Scantape: turns numbered screen captures of an 8-bit computer into a K7
// cassette image. The command line and the environment are not used.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

#include "front/transfer_run.h"

namespace {

constexpr const char* kOutOfMemory =
    "Not enough memory to complete the transfer\n";
constexpr const char* kInternalError =
    "Transfer stopped by an internal error\n";

// std::terminate is reached with no exception when memory is so short that
// not even a failed allocation's exception could be made. Ends the run as
// any other failure ends it, with one line and status 1, not with an abort.
[[noreturn]] void end_on_terminate() {
  std::cout.flush();
  std::fputs(std::current_exception() ? kInternalError : kOutOfMemory, stderr);
  std::_Exit(1);
}

}  // namespace

// The run reports its own failures; whatever escapes it still ends the run
// with one line on standard error and status 1. The K7 summary line is
// printed only once the whole file is closed, so no failure here can follow
// a summary of a file that is not whole.
int main() {
  std::set_terminate(end_on_terminate);
  try {
    // Standard input read through the C++ streams' own buffer: a read error
    // then marks std::cin bad instead of looking like the end of input.
    std::ios_base::sync_with_stdio(false);
    return run_transfer(std::cin);
  } catch (const std::bad_alloc&) {
    std::cerr << kOutOfMemory;
  } catch (const std::exception& error) {
    std::cerr << "Transfer stopped by an internal error: " << error.what()
              << '\n';
  } catch (...) {
    std::cerr << kInternalError;
  }
  return 1;
}
