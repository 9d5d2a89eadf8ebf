/*
 * Sorts a BMP header into rows that can be copied straight from the file, a layout for the image
 * decoder, or a refusal. Each length check precedes the reads it covers. Size is judged before
 * depth, so with a full info header an oversized picture is refused whatever its layout. The
 * caller's layout is written only on the plain outcome.
 */
#include "media/bmp_layout.h"

#include "media/frame.h"

namespace {

// The masks of 32-bit pixels stored blue, green, red, unused.
constexpr std::uint32_t kRedMask = 0x00FF0000;
constexpr std::uint32_t kGreenMask = 0x0000FF00;
constexpr std::uint32_t kBlueMask = 0x000000FF;

}  // namespace

BmpHeaderKind bmp_header_kind(const std::uint8_t* bytes, std::size_t size,
                              BmpLayout& layout) {
  if (size < kBmpFileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M')
    return BmpHeaderKind::kRefused;
  const std::uint8_t* info = bytes + kBmpFileHeaderBytes;
  const std::uint32_t info_bytes = bmp_le32(info);
  // An OS/2 header, or one of the short variants: the image reader's.
  if (info_bytes < kBmpInfoHeaderBytes) return BmpHeaderKind::kOther;
  if (size < kBmpFileHeaderBytes + kBmpInfoHeaderBytes)
    return BmpHeaderKind::kRefused;
  const auto width = static_cast<std::int32_t>(bmp_le32(info + 4));
  const auto height = static_cast<std::int32_t>(bmp_le32(info + 8));
  const std::uint32_t planes = bmp_le16(info + 12);
  const std::uint32_t bits = bmp_le16(info + 14);
  const std::uint32_t compression = bmp_le32(info + 16);
  const std::uint32_t image_size = bmp_le32(info + 20);
  const std::uint32_t colours = bmp_le32(info + 32);
  const std::uint32_t data_offset = bmp_le32(bytes + 10);
  // A negative height means rows stored top-down, so it is accepted, except for the one value
  // whose negation does not fit 32 bits.
  if (planes != 1 || width <= 0 || height == 0 ||
      height == static_cast<std::int32_t>(0x80000000u))
    return BmpHeaderKind::kRefused;
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  if (!picture_size_acceptable(width, rows)) return BmpHeaderKind::kRefused;
  if ((bits != 24 && bits != 32) || colours != 0) return BmpHeaderKind::kOther;
  // Masks follow a 40-byte header, or lie within a longer one.
  std::uint32_t masks_end = kBmpFileHeaderBytes + info_bytes;
  if (compression == kBmpBitfields || compression == kBmpAlphaBitfields) {
    if (bits != 32) return BmpHeaderKind::kOther;
    const std::size_t at = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;
    // After a 40-byte header, three masks move the earliest pixel data to 14 + 40 + 12 = 66, four
    // to 70; a longer header already counts them in its length.
    if (info_bytes == kBmpInfoHeaderBytes)
      masks_end += compression == kBmpBitfields ? 12 : 16;
    if (size < at + 12) return BmpHeaderKind::kRefused;
    if (bmp_le32(bytes + at) != kRedMask ||
        bmp_le32(bytes + at + 4) != kGreenMask ||
        bmp_le32(bytes + at + 8) != kBlueMask)
      return BmpHeaderKind::kOther;
  } else if (compression != kBmpPlain) {
    return BmpHeaderKind::kOther;
  }
  const std::uint32_t pixel_bytes = bits / 8;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12
  // bytes, 9 of them pixels.
  const std::uint64_t row_bytes =
      (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t data_bytes = row_bytes * static_cast<std::uint64_t>(rows);
  // A header that disagrees with itself is damaged, not another layout.
  if (data_offset < masks_end || (image_size != 0 && image_size != data_bytes))
    return BmpHeaderKind::kRefused;
  layout.width = width;
  layout.height = static_cast<std::int32_t>(rows);
  layout.top_down = height < 0;
  layout.pixel_bytes = pixel_bytes;
  layout.data_offset = data_offset;
  layout.row_bytes = static_cast<std::uint32_t>(row_bytes);
  // Summed in 64 bits, since a huge data_offset would wrap in 32 and pass the caller's length
  // check.
  layout.needed_bytes = data_offset + data_bytes;
  return BmpHeaderKind::kPlain;
}
