// Feeds arbitrary bytes as an image file through the media reader: kind,
// structure walk, size check and stb_image's decoding, from memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Frame frame;
  ImageRead read;
  const bool ok = read_image_bytes(data, size, frame, read);
  // A frame is given exactly when the read says so, whole and of a size
  // that is read.
  if (ok != read.ok) std::abort();
  if (ok) {
    if (!read.reason.empty()) std::abort();
    if (!frame_size_acceptable(frame.width, frame.height)) std::abort();
    if (frame.bgr.size() != static_cast<std::size_t>(frame.width) *
                                static_cast<std::size_t>(frame.height) * 3)
      std::abort();
    if (image_data(read.kind, data, size) != ImageData::kWhole) std::abort();
  } else {
    if (read.reason.empty() || !frame.bgr.empty()) std::abort();
  }
  return 0;
}
