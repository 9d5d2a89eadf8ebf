// Feeds arbitrary bytes as a recording through the video reader: open, every
// frame with its fields, the fault count. Then the same bytes as a picture
// of a width, height and chroma layout they choose, whose conversions must
// stay inside their buffers: the guarded heap sees the writes of FFmpeg's
// libraries, which the sanitizers do not. The files live in a scratch
// directory made for the run; the libraries' log is the reader's own and
// prints nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/video_file.h"
#include "tests/support/guarded_heap.h"
#include "tests/support/scratch_dir.h"

namespace {

// Frames read from one input at most, so that a long recording in the
// corpus does not slow the run down.
constexpr int kMostFrames = 64;

// The widths and heights a shaped picture takes: every residue of the
// widths vector code works in, up to a portrait phone video's 1080.
constexpr int kMostShapedWidth = 1100;
constexpr int kMostShapedHeight = 64;

// A one-frame YUV4MPEG2 recording: its width from the input's first two
// bytes, its height from the third, its chroma layout from the fourth, its
// planes the rest of the input repeated (zeros when there is none).
std::vector<std::uint8_t> shaped_clip(const std::uint8_t* data,
                                      std::size_t size, int& width,
                                      int& height) {
  const auto byte = [&](std::size_t i) -> int {
    return i < size ? data[i] : 0;
  };
  width = 1 + (byte(0) | byte(1) << 8) % kMostShapedWidth;
  height = 1 + byte(2) % kMostShapedHeight;
  const char* const layouts[] = {"420jpeg", "422", "444", "mono"};
  const int layout = byte(3) % 4;
  const std::size_t luma =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t half_width = static_cast<std::size_t>(width + 1) / 2;
  const std::size_t chroma[] = {
      half_width * static_cast<std::size_t>(height + 1) / 2,
      half_width * static_cast<std::size_t>(height), luma, 0};
  const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" +
                             std::to_string(height) + " F25:1 Ip A1:1 C" +
                             layouts[layout] + "\nFRAME\n";
  std::vector<std::uint8_t> clip(header.begin(), header.end());
  const std::size_t pixels = luma + 2 * chroma[layout];
  for (std::size_t i = 0; i < pixels; ++i)
    clip.push_back(size > 4 ? data[4 + i % (size - 4)] : 0);
  return clip;
}

// Reads the shaped picture of the input: its frame and fields, each of the
// size it announces, each buffer's guard whole.
void read_shaped(const ScratchDir& dir, const std::uint8_t* data,
                 std::size_t size) {
  int width = 0;
  int height = 0;
  const std::string path = dir.file("shaped.y4m");
  if (!write_file(path, shaped_clip(data, size, width, height))) std::abort();
  const std::int64_t faults = guard_faults();
  {
    std::string reason;
    VideoHandle video = open_video(path, reason);
    // Another demuxer may claim the file by a signature among its pixels.
    if (!video) return;
    VideoFrame frame;
    if (!next_video_frame(*video, frame) || frame.picture.width != width ||
        frame.picture.height != height ||
        !guard_intact(frame.picture.bgr.data()))
      std::abort();
    VideoFields fields;
    if (video_fields(*video, fields) &&
        (!guard_intact(fields.top.bgr.data()) ||
         !guard_intact(fields.bottom.bgr.data())))
      std::abort();
  }
  if (guard_faults() != faults) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static ScratchDir dir;
  const std::string path = dir.file("clip");
  if (!write_file(path, std::vector<std::uint8_t>(data, data + size)))
    std::abort();
  read_shaped(dir, data, size);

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
