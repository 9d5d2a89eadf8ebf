#include "check/picture_budget.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "check/overlay.h"
#include "media/frame.h"
#include "media/image_file.h"

namespace {

// The first bytes of a file hold the picture size in every format read.
constexpr std::size_t kHeaderPeekBytes = std::size_t{64} << 10;

}  // namespace

std::size_t picture_cost(const std::string& name, int overlay_scale) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error))
    return kPictureBudgetBytes;
  const std::uintmax_t length = std::filesystem::file_size(name, error);
  if (error) return kPictureBudgetBytes;
  std::ifstream in(name, std::ios::binary);
  std::vector<char> head(static_cast<std::size_t>(
      std::min<std::uintmax_t>(length, kHeaderPeekBytes)));
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())))
    return kPictureBudgetBytes;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
  // A file too long to read is refused by its length: only its first
  // bytes are read.
  if (!image_length_readable(bytes, head.size(), length))
    return kHeaderPeekBytes;
  int width = 0, height = 0;
  if (!announced_image_size(bytes, head.size(), width, height))
    return kPictureBudgetBytes;
  // A top-down BMP announces its height negative, as low as -2^31: the
  // size is taken in 64 bits, and a picture too large to be read (refused
  // by its size, unread) costs no pixels.
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  const std::size_t picture =
      picture_size_acceptable(width, rows)
          ? static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 3
          : 0;
  // A narrow frame's overlay is enlarged more than a capture's.
  const auto scale = static_cast<std::size_t>(
      overlay_scale > 0 ? std::max(overlay_scale, frame_overlay_scale(width))
                        : 0);
  return static_cast<std::size_t>(length) + 2 * picture +
         picture * scale * scale;
}
