// Scantape: turns numbered screen captures of an 8-bit computer into a K7
// cassette image. Apart from --help and --version, the command line and the
// environment are not used.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "cassette/platform.h"
#include "front/transfer_run.h"

#ifndef SCANTAPE_VERSION
#define SCANTAPE_VERSION "unknown"
#endif

namespace {

constexpr const char* kHelp =
    "Usage: scantape [--help | --version]\n"
    "Asks six questions on standard input, then turns the numbered screen\n"
    "captures they name into a K7 cassette image.\n"
    "\n"
    "Options:\n"
    "      --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when the K7 file was written in full, 1 when it was not.\n"
    "See the manual page scantape(1) for everything.\n";
constexpr const char* kVersion = "scantape " SCANTAPE_VERSION "\n";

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
int main(int argc, char** argv) {
  // Exactly these two as the first argument; any other command line is
  // ignored, as callers that pass one expect.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 ||
                   std::strcmp(argv[1], "--version") == 0)) {
    std::cout << (argv[1][2] == 'h' ? kHelp : kVersion) << std::flush;
    return std::cout ? 0 : 1;
  }
  std::set_terminate(end_on_terminate);
  ignore_file_size_signal();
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
