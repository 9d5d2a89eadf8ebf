#ifndef SCANTAPE_TESTS_SUPPORT_CHILD_PROCESS_H_
#define SCANTAPE_TESTS_SUPPORT_CHILD_PROCESS_H_

// Runs a program as a user would from a shell: answers on standard input,
// standard output and standard error collected, the exit status reported.

#include <string>
#include <utility>
#include <vector>

struct ChildRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string working_dir;
  // Written to standard input, which is then closed.
  std::string input;
  // When not empty: standard input is this file (or directory, or device),
  // opened for reading, instead of a pipe; |input| is then not used.
  std::string input_path;
  // Answers written one at a time, each only once its prompt has appeared
  // on standard output, as a user at a terminal answers; standard input is
  // closed after the last one. Used instead of |input| when not empty.
  std::vector<std::pair<std::string, std::string>> dialogue;
  // Standard error goes into the same pipe as standard output.
  bool merge_streams = false;
  // When not negative: RLIMIT_FSIZE of the child, with SIGXFSZ ignored so
  // that a write beyond it fails instead of killing the process.
  long file_size_limit = -1;
  // Every signal at its default disposition and none blocked in the child,
  // as a shell started from a login has them, whatever this process set.
  bool default_signals = false;
  // When not negative: RLIMIT_AS of the child, the most address space it
  // may map, in bytes.
  long address_space_limit = -1;
  int timeout_seconds = 30;
};

struct ChildResult {
  std::string out;
  std::string err;
  // Everything printed, in arrival order, with the dialogue's answers
  // echoed after their prompts as a terminal shows them.
  std::string transcript;
  int exit_status = -1;  // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, if any
  // A prompt of the dialogue never appeared, and the child was killed.
  bool prompt_missing = false;
  // The child's peak resident set size, in KiB.
  long max_rss_kib = 0;
};

// False when the child could not be started.
bool run_child(const ChildRun& run, ChildResult& result);

// The last step of every runner, in the forked child once its standard
// streams are in place: enters |run.working_dir|, starts the alarm of
// |run.timeout_seconds| and replaces itself with |run.program| and its
// arguments. Exits with 126 when the directory cannot be entered, 127 when
// the program cannot be started.
[[noreturn]] void exec_run(const ChildRun& run);

#endif  // SCANTAPE_TESTS_SUPPORT_CHILD_PROCESS_H_
