/*
 * Looks a program up in the directories of PATH and runs ffmpeg through run_child, turning a
 * failed start or a nonzero exit into false and a message.
 */
#include "tests/support/ffmpeg_tool.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "tests/support/child_process.h"

std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // An empty entry, which a shell takes as the current directory, is passed over.
    if (directory.empty()) continue;
    const std::filesystem::path candidate =
        std::filesystem::path(directory) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string ffmpeg_program() { return program_on_path("ffmpeg"); }

bool run_ffmpeg(const std::string& dir,
                const std::vector<std::string>& arguments, std::string& error) {
  ChildRun run;
  run.program = ffmpeg_program();
  run.arguments = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  run.working_dir = dir;
  run.timeout_seconds = 300;
  ChildResult result;
  // The empty name is tested first, so run_child is not called without a program.
  if (run.program.empty() || !run_child(run, result)) {
    error = "ffmpeg did not start";
    return false;
  }
  // A run ended by a signal has exit_status -1 and is reported here too.
  if (result.exit_status != 0) {
    error = "ffmpeg exited with " + std::to_string(result.exit_status) + ": " +
            result.err;
    return false;
  }
  return true;
}
