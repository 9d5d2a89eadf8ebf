// Feeds arbitrary bytes as the answers on standard input through the whole
// transfer run. Each run works in a scratch directory that holds captures of
// two frames under the names the common answers lead to; every '/' in the
// input becomes '_', so that no answer can name a file outside it. The
// working directory is changed only while an input runs, so corpus paths
// stay valid; give -artifact_prefix as an absolute path.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "front/transfer_run.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Scratch {
  ScratchDir dir;
  std::set<std::string> captures;
  std::ostringstream discarded;
  std::streambuf* saved_out = nullptr;
  std::streambuf* saved_err = nullptr;

  Scratch() {
    std::vector<std::uint8_t> data(240);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 7);
    for (unsigned digits = 0; digits <= 3; ++digits) {
      if (paint_transfer(data, dir.file("c"), digits) != 2) std::abort();
      for (unsigned frame = 1; frame <= 2; ++frame)
        captures.insert(numbered_name("c", frame, digits));
    }
    saved_out = std::cout.rdbuf(discarded.rdbuf());
    saved_err = std::cerr.rdbuf(discarded.rdbuf());
  }

  ~Scratch() {
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
  }

  // Removes every file the run wrote, so that runs do not meet each other's.
  void clean() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (!captures.count(entry.path().filename().string()))
        std::filesystem::remove_all(entry.path());
    discarded.str("");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Scratch s;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(s.dir.path());
  std::string answers(reinterpret_cast<const char*>(data), size);
  for (char& c : answers)
    if (c == '/') c = '_';
  std::istringstream in(answers);
  const int status = run_transfer(in);
  if (status != 0 && status != 1) std::abort();
  s.clean();
  std::filesystem::current_path(home);
  return 0;
}
