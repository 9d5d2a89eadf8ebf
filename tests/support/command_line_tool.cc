// Shows how the host's command interpreter passes a printed command line to
// the program it starts, for the tests of the lines the companions print.
//
//   scantape_command_line args WORD...
//     prints each WORD as the C runtime split them, one a line, in [ ].
//   scantape_command_line run PROGRAM
//     reads one command line from standard input, puts this tool's "args"
//     in place of its first word when that is PROGRAM, and runs it through
//     the host's interpreter as a user would who pasted it: sh -c on POSIX,
//     cmd /d /s /c on Windows. Its exit status is the command's.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>

#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// This tool's own path, as a word of the host's interpreter.
std::string own_word() {
#ifdef _WIN32
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return "\"" + std::string(path, length) + "\"";
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return "";
  std::string word = "'";
  for (const char c : std::string(path, static_cast<std::size_t>(length)))
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
#endif
}

int run(const std::string& line) {
#ifdef _WIN32
  // /s: the outer quotes go, and everything between them is the command,
  // as cmd reads a line typed at its prompt.
  std::string command = "cmd.exe /d /s /c \"" + line + "\"";
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &start, &process))
    return 125;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
#else
  const pid_t child = fork();
  if (child < 0) return 125;
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 125;
  return WEXITSTATUS(status);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "args") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string program = argv[2];
    if (line.compare(0, program.size() + 1, program + " ") == 0)
      line = own_word() + " args" + line.substr(program.size());
    std::fflush(stdout);
    return run(line);
  }
  std::fprintf(stderr,
               "usage: scantape_command_line args WORD... | run PROGRAM\n");
  return 2;
}
