#ifndef SCANTAPE_TESTS_SUPPORT_FFMPEG_TOOL_H_
#define SCANTAPE_TESTS_SUPPORT_FFMPEG_TOOL_H_

// The ffmpeg program, as the tests use it to make recordings and to run the
// command lines the companions print. POSIX only, like the child runner.

#include <string>
#include <vector>

// The program |name| on the PATH, or empty when there is none.
std::string program_on_path(const std::string& name);

// The ffmpeg program on the PATH, or empty when there is none: callers
// skip what needs it then.
std::string ffmpeg_program();

// Runs ffmpeg quietly, never asking anything, with |arguments| in directory
// |dir|. False, with its error output or why it did not start in |error|,
// when it does not exit 0.
bool run_ffmpeg(const std::string& dir,
                const std::vector<std::string>& arguments, std::string& error);

// Skips the running test when the ffmpeg program is not installed.
#define REQUIRE_FFMPEG()                                                 \
  do {                                                                   \
    if (ffmpeg_program().empty())                                        \
      GTEST_SKIP() << "the ffmpeg program, which makes the recordings, " \
                      "is not installed";                                \
  } while (0)

#endif  // SCANTAPE_TESTS_SUPPORT_FFMPEG_TOOL_H_
