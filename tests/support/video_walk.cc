// Reads every frame of a recording through the video reader, as a companion
// would, with its two fields unless --frames-only is given, and prints
// "FRAMES ERRORS": a tool for the tests that measure the reader's memory
// from outside, on a short and on a long recording, and for timing it.

#include <cstdio>
#include <string>

#include "media/video_file.h"

int main(int argc, char** argv) {
  const bool frames_only = argc == 3 && std::string(argv[1]) == "--frames-only";
  if (argc != 2 && !frames_only) {
    std::fprintf(stderr, "Usage: scantape_video_walk [--frames-only] VIDEO\n");
    return 2;
  }
  const char* const path = argv[argc - 1];
  std::string reason;
  VideoHandle video = open_video(path, reason);
  if (!video) {
    std::fprintf(stderr, "%s: %s\n", path, reason.c_str());
    return 1;
  }
  VideoFrame frame;
  VideoFields fields;
  long frames = 0;
  while (next_video_frame(*video, frame)) {
    ++frames;
    if (!frames_only && !video_fields(*video, fields)) return 1;
  }
  std::printf("%ld %lld\n", frames,
              static_cast<long long>(video_decode_errors(*video)));
  return 0;
}
