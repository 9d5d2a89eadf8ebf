// Runs one transfer with scripted answers, each typed only once its prompt
// is on screen, and prints the session as a terminal would show it:
//   scantape_session PROGRAM DIR PREFIX DIGITS FRAMES K7NAME LOAD EXEC

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr,
                 "usage: scantape_session PROGRAM DIR PREFIX DIGITS FRAMES "
                 "K7NAME LOAD EXEC\n");
    return 2;
  }
  ChildRun run;
  run.program = argv[1];
  run.working_dir = argv[2];
  run.merge_streams = true;
  const char* prompts[] = {"Prefix name: ",      "Number of digits in number: ",
                           "Number of frames: ", "K7 file name: ",
                           "Load address: ",     "Exec address: "};
  for (int i = 0; i < 6; ++i)
    run.dialogue.emplace_back(prompts[i], argv[3 + i]);

  ChildResult result;
  if (!run_child(run, result)) {
    std::fprintf(stderr, "cannot run %s\n", argv[1]);
    return 1;
  }
  const std::string program = argv[1];
  std::printf("$ cd %s && %s\n%s", argv[2],
              program.substr(program.rfind('/') + 1).c_str(),
              result.transcript.c_str());
  std::printf("[exit status %d]\n", result.exit_status);
  std::vector<std::uint8_t> k7;
  const std::string k7_path = std::string(argv[2]) + "/" + argv[6] + ".k7";
  if (result.exit_status == 0 && read_file(k7_path, k7))
    std::printf("%s: %zu bytes\n", k7_path.c_str(), k7.size());
  return result.exit_status == 0 ? 0 : 1;
}
