// Feeds arbitrary bytes as a recording through the video reader: open, every
// frame with its fields, the fault count. The file lives in a scratch
// directory made for the run; the libraries' log is the reader's own and
// prints nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/video_file.h"
#include "tests/support/scratch_dir.h"

namespace {

// Frames read from one input at most, so that a long recording in the
// corpus does not slow the run down.
constexpr int kMostFrames = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static ScratchDir dir;
  const std::string path = dir.file("clip");
  if (!write_file(path, std::vector<std::uint8_t>(data, data + size)))
    std::abort();

  std::string reason;
  VideoHandle video = open_video(path, reason);
  if (!video) {
    if (reason.empty()) std::abort();
    return 0;
  }
  VideoFrame frame;
  VideoFields fields;
  for (int count = 0; count < kMostFrames && next_video_frame(*video, frame);
       ++count) {
    if (!frame_size_acceptable(frame.picture.width, frame.picture.height) ||
        frame.picture.bgr.size() !=
            static_cast<std::size_t>(frame.picture.width) *
                static_cast<std::size_t>(frame.picture.height) * 3)
      std::abort();
    if (video_fields(*video, fields) &&
        (fields.top.bgr.size() != frame.picture.bgr.size() ||
         fields.bottom.bgr.size() != frame.picture.bgr.size()))
      std::abort();
  }
  if (video_decode_errors(*video) < 0) std::abort();
  return 0;
}
