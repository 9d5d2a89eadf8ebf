// Checks recordings as scantape-check checks its video operands, printing
// each frame's verdict line and the summary: a tool for the tests that
// measure the video check's memory from outside, on a short and on a long
// recording.
//   scantape_video_check [--from TIME] [--to TIME] VIDEO...

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check/video_check.h"

int main(int argc, char** argv) {
  std::optional<std::string> from, to;
  std::vector<std::string> videos;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if ((word == "--from" || word == "--to") && i + 1 < argc)
      (word == "--from" ? from : to) = argv[++i];
    else
      videos.push_back(word);
  }
  const VideoTimeRange range = parse_video_range(from, to);
  if (!range.ok || videos.empty()) {
    std::fprintf(stderr,
                 "Usage: scantape_video_check [--from TIME] "
                 "[--to TIME] VIDEO...\n%s\n",
                 range.reason.c_str());
    return 2;
  }
  VideoCheckOutput output;
  output.out = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  };
  output.err = [](const std::string& text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
  const int status = check_videos(videos, range, output);
  return std::fflush(stdout) == 0 ? status : 1;
}
