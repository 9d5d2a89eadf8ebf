#ifndef SCANTAPE_MEDIA_FRAME_H_
#define SCANTAPE_MEDIA_FRAME_H_

// A picture read from an image or a video file, owned: rows of blue, green,
// red, top row first, 3 * width bytes a row with no fill bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame_view.h"

// The largest picture a companion reads: a 3840 x 2160 (4K UHD) frame. A
// file that announces more is refused by its size before any pixel is read.
constexpr std::int32_t kMostFrameWidth = 3840;
constexpr std::int32_t kMostFrameHeight = 2160;

// Which picture of a video frame is meant: the whole frame, or one of its
// two fields (convert_decoded_part, a recording's picture judged).
enum class FramePart { kWhole, kTopField, kBottomField };

struct Frame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgr;

  FrameView view() const {
    return FrameView{bgr.data(), width, height,
                     static_cast<std::ptrdiff_t>(width) * 3};
  }
};

// True when a picture of |width| x |height| is one a companion reads:
// at least 1 x 1 and at most kMostFrameWidth x kMostFrameHeight.
inline bool frame_size_acceptable(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMostFrameWidth &&
         height <= kMostFrameHeight;
}

#endif  // SCANTAPE_MEDIA_FRAME_H_
