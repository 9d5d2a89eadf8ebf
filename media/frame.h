#ifndef SCANTAPE_MEDIA_FRAME_H_
#define SCANTAPE_MEDIA_FRAME_H_

// A picture read from an image or a video file, owned: rows of blue, green,
// red, top row first, 3 * width bytes a row with no fill bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame_view.h"

// The largest frame of a recording a companion reads: a 3840 x 2160 (4K
// UHD) frame. A stream that announces more is refused by its size before
// any frame is decoded.
constexpr std::int32_t kMostFrameWidth = 3840;
constexpr std::int32_t kMostFrameHeight = 2160;

// The largest still picture (an image file) a companion reads: 8192 x 8192,
// room for a 48 MP phone's still either way up. A file that announces more
// is refused by its size before any pixel is read.
constexpr std::int32_t kMostPictureWidth = 8192;
constexpr std::int32_t kMostPictureHeight = 8192;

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

// True when a recording's frames of |width| x |height| are ones a
// companion reads: at least 1 x 1 and at most kMostFrameWidth x
// kMostFrameHeight.
inline bool frame_size_acceptable(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMostFrameWidth &&
         height <= kMostFrameHeight;
}

// True when a still picture of |width| x |height| is one a companion reads:
// at least 1 x 1 and at most kMostPictureWidth x kMostPictureHeight.
inline bool picture_size_acceptable(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMostPictureWidth &&
         height <= kMostPictureHeight;
}

#endif  // SCANTAPE_MEDIA_FRAME_H_
