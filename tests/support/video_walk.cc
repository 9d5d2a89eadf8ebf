// Reads every frame of a recording through the video reader, as a companion
// would, and prints "FRAMES ERRORS": a tool for the tests that measure the
// reader's memory from outside, on a short and on a long recording.

#include <cstdio>
#include <string>

#include "media/video_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: scantape_video_walk VIDEO\n");
    return 2;
  }
  std::string reason;
  VideoHandle video = open_video(argv[1], reason);
  if (!video) {
    std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
    return 1;
  }
  VideoFrame frame;
  VideoFields fields;
  long frames = 0;
  while (next_video_frame(*video, frame)) {
    ++frames;
    if (!video_fields(*video, fields)) return 1;
  }
  std::printf("%ld %lld\n", frames,
              static_cast<long long>(video_decode_errors(*video)));
  return 0;
}
