/*
 * Forks a child for one program run and takes its wall time, peak memory and exit status from a
 * single wait. Callers resolve a program's path before a run changes directory, then reduce the
 * seconds of repeated runs to a median. A fixed seed keeps the painted data the same every time.
 */
#include "bench/bench_process.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/capture_painter.h"

Sample run_process(const std::vector<std::string>& argv,
                   const std::string& input, const std::string& dir) {
  int in[2];
  if (pipe(in) != 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    // A write end left open here would keep the child's own standard input from reaching end of
    // file.
    close(in[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  // The input fits in the pipe buffer, so this never blocks.
  if (write(in[1], input.data(), input.size()) !=
      static_cast<ssize_t>(input.size()))
    std::abort();
  close(in[1]);
  int status = 0;
  struct rusage usage;
  // wait4 gives this child's usage alone; getrusage with RUSAGE_CHILDREN would give the largest of
  // all children waited for.
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  s.max_rss_kib = usage.ru_maxrss;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // For 1, 2, 3, 4 after sorting, n is 4, so values[1] = 2 and values[2] = 3 give 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool absolute_program(const char* path, std::string& absolute) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return false;
  absolute = resolved;
  return true;
}

bool paint_largest_transfer(const std::string& prefix) {
  std::vector<std::uint8_t> data(255 * 120);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : data)
    b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  // The 30600 bytes fill 255 frames of 120, so any other count is a failure.
  return paint_transfer(data, prefix, 3) == 255;
}
