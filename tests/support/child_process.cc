/*
 * Runs a program with pipes on its standard streams and serves them all from one poll loop.
 * run_child forks; the child goes through exec_child, which places the streams and applies the
 * limits, and ends in exec_run, which does not return. The parent writes input or dialogue answers
 * while it collects output, and reaps the child only after both output pipes are closed. The
 * overall time limit is an alarm set in the child; the parent itself only limits the wait for a
 * prompt.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The -1 makes a second call harmless and tells the loop in run_child that this stream is
// finished.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

[[noreturn]] void exec_child(const ChildRun& run, int in, int out, int err) {
  if (!run.input_path.empty()) {
    in = open(run.input_path.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
  }
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (run.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(run.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (run.address_space_limit >= 0) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(run.address_space_limit);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  // run_child ignores SIGPIPE before it forks, and an ignored signal stays ignored across execv,
  // so the default has to be restored here.
  signal(SIGPIPE, SIG_DFL);
  if (run.default_signals) {
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  exec_run(run);
}

}  // namespace

void exec_run(const ChildRun& run) {
  if (!run.working_dir.empty() && chdir(run.working_dir.c_str()) != 0)
    _exit(126);
  // A pending alarm survives execv, so a program that keeps SIGALRM's default is ended by it and
  // the signal shows in the result.
  alarm(static_cast<unsigned>(run.timeout_seconds));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const std::string& a : run.arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(run.program.c_str(), argv.data());
  // _exit skips the exit handlers and stdio buffers that the fork copied from the parent.
  _exit(127);
}

bool run_child(const ChildRun& run, ChildResult& result) {
  result = ChildResult();
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0) return false;
  if (pipe(out_pipe) != 0) return false;
  if (pipe(err_pipe) != 0) return false;
  // A child that exits without reading its input must not end this process: the write then fails
  // with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // While the child held this write end itself, its standard input could never reach end of
    // file.
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    exec_child(run, in_pipe[0], out_pipe[1],
               run.merge_streams ? out_pipe[1] : err_pipe[1]);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int to_child = in_pipe[1], from_out = out_pipe[0], from_err = err_pipe[0];
  // A blocking write of a long input could deadlock with a child that is itself blocked on a full
  // output pipe.
  fcntl(to_child, F_SETFL, O_NONBLOCK);

  const bool interactive = !run.dialogue.empty();
  std::string pending =
      interactive || !run.input_path.empty() ? std::string() : run.input;
  std::size_t answered = 0, searched_from = 0;
  auto last_progress = std::chrono::steady_clock::now();
  constexpr auto kPromptWait = std::chrono::seconds(10);

  while (from_out >= 0 || from_err >= 0) {
    if (interactive && answered < run.dialogue.size()) {
      const auto& [prompt, answer] = run.dialogue[answered];
      // The search starts past the last prompt matched, so a prompt that occurs twice in the
      // dialogue needs a second appearance in the output.
      const std::size_t at = result.out.find(prompt, searched_from);
      if (at != std::string::npos) {
        searched_from = at + prompt.size();
        pending += answer + "\n";
        result.transcript += answer + "\n";
        ++answered;
        last_progress = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - last_progress > kPromptWait) {
        result.prompt_missing = true;
        kill(pid, SIGKILL);
      }
    }
    const bool input_done =
        interactive ? answered == run.dialogue.size() : true;
    if (to_child >= 0 && pending.empty() && input_done) close_fd(to_child);

    pollfd fds[3];
    nfds_t count = 0;
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[count++] = {from_err, POLLIN, 0};
    if (to_child >= 0 && !pending.empty())
      fds[count++] = {to_child, POLLOUT, 0};
    // The 100 ms timeout brings the loop back to the prompt deadline even when the child is
    // silent.
    if (poll(fds, count, 100) < 0 && errno != EINTR) break;

    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t n = write(to_child, pending.data(), pending.size());
        if (n > 0)
          pending.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN) {
          pending.clear();
          close_fd(to_child);
        }
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (fds[i].fd == from_out)
          close_fd(from_out);
        else
          close_fd(from_err);
        continue;
      }
      const std::string text(buffer, static_cast<std::size_t>(n));
      (fds[i].fd == from_out ? result.out : result.err) += text;
      result.transcript += text;
      last_progress = std::chrono::steady_clock::now();
    }
  }
  close_fd(to_child);

  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return true;
}
