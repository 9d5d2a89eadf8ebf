/*
 * Starts a program under strace, which delays chosen system calls on entry so that the caller can
 * act while the program is held there. A shell in between writes its own process id to a file and
 * then replaces itself with the program, so the id that program() reads is the program's. After
 * wait() has reaped strace, the destructor has nothing left to do.
 */
#include "tests/support/held_run.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kStrace = "/usr/bin/strace";
// How long strace holds the chosen system call: time enough to act.
constexpr const char* kHoldMicroseconds = "1500000";

}  // namespace

bool strace_can_hold() { return access(kStrace, X_OK) == 0 && geteuid() == 0; }

HeldRun::HeldRun(const std::string& program, const std::string& working_dir,
                 const std::string& calls, int when,
                 const std::vector<std::string>& arguments, bool and_later,
                 const std::string& pid_file, const std::string& err_file)
    : pid_file_(pid_file) {
  // With |when| 3 the third matching call is held, and with |and_later| ("3+") each one after it
  // too. The program and its arguments reach the shell as $0 and $@, so they need no quoting.
  std::vector<std::string> argv = {
      kStrace, and_later ? "-f" : "-qq", "-qq", "-o", "/dev/null", "-e",
      "trace=" + calls, "-e",
      "inject=" + calls + ":delay_enter=" + kHoldMicroseconds +
          ":when=" + std::to_string(when) + (and_later ? "+" : ""),
      "--", "/bin/sh", "-c",
      // LeakSanitizer cannot run under ptrace: a sanitized build's leak
      // check is left to the runs that strace does not hold.
      "echo $$ >'" + pid_file_ + "'; cd '" + working_dir +
          "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
          "detect_leaks=0\" && export ASAN_OPTIONS && exec \"$0\" \"$@\" "
          ">/dev/null 2>'" +
          err_file + "'",
      program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The signal defaults and the empty mask set above take effect only with these flags.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&strace_, kStrace, nullptr, &attributes, pointers.data(),
                  environ) != 0)
    strace_ = -1;
  posix_spawnattr_destroy(&attributes);
}

HeldRun::~HeldRun() {
  if (strace_ > 0) {
    kill(strace_, SIGKILL);
    waitpid(strace_, nullptr, 0);
  }
}

pid_t HeldRun::program() {
  // The shell may not have written the file yet, so this retries for about 5 seconds; an id once
  // read is kept.
  for (int i = 0; i < 500 && program_ <= 0; ++i) {
    std::ifstream in(pid_file_);
    in >> program_;
    if (program_ <= 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return program_;
}

int HeldRun::wait(int& status) {
  int raw = 0;
  waitpid(strace_, &raw, 0);
  strace_ = -1;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  // A status above 128 is read as a signal: 137 gives 9.
  return status > 128 ? status - 128 : 0;
}
