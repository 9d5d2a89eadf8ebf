/*
 * Runs a child with its standard error on a pseudo-terminal and its standard output on a pipe. One
 * poll loop reads both until each has closed, so that neither fills up and blocks the child, which
 * is reaped only afterwards. Each piece read goes to its own stream's text and to the joint
 * transcript.
 */
#include "tests/support/terminal_child.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

bool run_child_on_terminal(const ChildRun& run, ChildResult& result) {
  result = ChildResult();
  int terminal = -1, terminal_side = -1;
  if (openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr) != 0)
    return false;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Input ends at once, so the child cannot wait for typing.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(terminal_side, STDERR_FILENO);
    close(terminal);
    close(out_pipe[0]);
    exec_run(run);
  }
  // While the parent held these ends open, its reads would not see the output end.
  close(terminal_side);
  close(out_pipe[1]);
  int from_out = out_pipe[0];
  while (from_out >= 0 || terminal >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (terminal >= 0) fds[count++] = {terminal, POLLIN, 0};
    if (poll(fds, count, 100) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // A terminal whose other side is closed reads as an error (EIO).
      if (n <= 0) {
        close(fds[i].fd);
        (fds[i].fd == from_out ? from_out : terminal) = -1;
        continue;
      }
      const std::string text(buffer, static_cast<std::size_t>(n));
      (fds[i].fd == from_out ? result.out : result.err) += text;
      result.transcript += text;
    }
  }
  int status = 0;
  // A signal can interrupt the wait, which is then started again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return true;
}
