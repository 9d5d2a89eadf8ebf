#ifndef SCANTAPE_TESTS_SUPPORT_HELD_RUN_H_
#define SCANTAPE_TESTS_SUPPORT_HELD_RUN_H_

// A run of a program that strace holds at a chosen system call, to be met
// at that moment: signalled, killed, or raced by a second run (POSIX).

#include <string>
#include <vector>

#include <sys/types.h>

// True when strace is installed and this process may trace (root).
bool strace_can_hold();

// A run of |program| with |arguments| in |working_dir|, held by strace for
// 1.5 s at the |when|-th call of one of |calls| (strace's names, comma-
// separated) and, with |and_later|, at every later one in every thread. It
// starts with every signal at its default disposition; its standard error
// goes to the file |err_file|, its process number to |pid_file|.
class HeldRun {
 public:
  HeldRun(const std::string& program, const std::string& working_dir,
          const std::string& calls, int when,
          const std::vector<std::string>& arguments, bool and_later,
          const std::string& pid_file, const std::string& err_file);
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // The process number of the program, once it has started; 0 or less when
  // it never did.
  pid_t program();

  // Waits for strace, which ends as the program did: the signal that ended
  // it, or 0 and the exit status in |status|.
  int wait(int& status);

 private:
  std::string pid_file_;
  pid_t strace_ = -1;
  pid_t program_ = -1;
};

#endif  // SCANTAPE_TESTS_SUPPORT_HELD_RUN_H_
