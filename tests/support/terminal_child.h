#ifndef SCANTAPE_TESTS_SUPPORT_TERMINAL_CHILD_H_
#define SCANTAPE_TESTS_SUPPORT_TERMINAL_CHILD_H_

// Runs a program with its standard error on a pseudo-terminal, as when a
// user runs it in a terminal with its standard output sent to a pipe.

#include "tests/support/child_process.h"

// Like run_child(), but |result.err| is what the terminal received (the
// terminal turns each "\n" into "\r\n"); standard input is empty.
// |run.input|, |run.dialogue|, |run.merge_streams| and
// |run.file_size_limit| are not used.
bool run_child_on_terminal(const ChildRun& run, ChildResult& result);

#endif  // SCANTAPE_TESTS_SUPPORT_TERMINAL_CHILD_H_
