#include "check/picture_budget.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "check/overlay.h"
#include "media/frame.h"
#include "media/image_file.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(PictureBudgetTest, APictureCostsItsFileAndTwoCopiesOfItsPixels) {
  ScratchDir dir;
  // A painted capture: 640 x 480, 921654 bytes.
  const std::string name = dir.file("c.bmp");
  const std::uint8_t payload[120] = {};
  ASSERT_TRUE(write_file(name, capture_bytes(frame_screen(payload, 1))));
  const std::size_t pixels = 640 * 480 * 3;
  EXPECT_EQ(picture_cost(name, 0), 921654 + 2 * pixels);
  // An overlay twice as wide and high adds four copies.
  EXPECT_EQ(picture_cost(name, 2), 921654 + 6 * pixels);
  // A 320 x 200 frame's overlay is enlarged 4 times: sixteen copies.
  const std::string small = dir.file("small.bmp");
  const std::vector<std::uint8_t> bmp = bmp_file(
      SimulatedFrame{320, 200, std::vector<std::uint8_t>(320 * 200 * 3)},
      BmpStyle{});
  ASSERT_TRUE(write_file(small, bmp));
  const std::size_t small_pixels = 320 * 200 * 3;
  EXPECT_EQ(picture_cost(small, 2),
            bmp.size() + 2 * small_pixels + 16 * small_pixels);
  // Unknown sizes cost the whole budget: a missing file, a directory, bytes
  // that are no picture.
  EXPECT_EQ(picture_cost(dir.file("missing.bmp"), 0), kPictureBudgetBytes);
  EXPECT_EQ(picture_cost(dir.path(), 0), kPictureBudgetBytes);
  ASSERT_TRUE(write_file(dir.file("x.bmp"), std::vector<std::uint8_t>(99, 7)));
  EXPECT_EQ(picture_cost(dir.file("x.bmp"), 0), kPictureBudgetBytes);
}

// A 54-byte BMP header announcing |width| x |height| (raw field values).
std::vector<std::uint8_t> bmp_header(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> b(54);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  b[26] = 1;
  b[28] = 24;
  return b;
}

// A BMP's width and height are signed 32-bit fields, a top-down BMP's
// height negative down to -2^31: at every extreme the cost is worked out
// without overflow (the sanitized build traps any), and a size no
// companion reads, refused unread, costs the file and no pixels.
TEST(PictureBudgetTest, HeaderSizesAtTheEndsOfTheirFieldsCostNoOverflow) {
  constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
  const std::int32_t values[] = {kLeast, kLeast + 1, -2160, -1,   0,    1,
                                 2160,   3841,       8192,  8193, kMost};
  ScratchDir dir;
  const std::string name = dir.file("extreme.bmp");
  for (const std::int32_t width : values)
    for (const std::int32_t height : values) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      ASSERT_TRUE(write_file(name, bmp_header(width, height)));
      const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
      const std::size_t cost = picture_cost(name, 2);
      if (picture_size_acceptable(width, rows)) {
        // The file, two copies of the picture and an overlay of at least
        // 2 x 2, more for a narrow frame's.
        const std::size_t pixels = static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(rows) * 3;
        const auto scale =
            static_cast<std::size_t>(std::max(2, frame_overlay_scale(width)));
        EXPECT_EQ(cost, 54 + (2 + scale * scale) * pixels);
      } else {
        // Refused by its size, or not read as a picture at all.
        EXPECT_TRUE(cost == 54 || cost == kPictureBudgetBytes) << cost;
      }
    }
}

// A plain BMP longer than any file held whole, whose rows fill it, is read
// and costs its pixels.
TEST(PictureBudgetTest, ALongPlainBmpCostsItsPixels) {
  ScratchDir dir;
  const std::string name = dir.file("long.bmp");
  const std::size_t pixels = std::size_t{8192} * 8192 * 3;
  ASSERT_TRUE(write_file(name, bmp_header(8192, 8192)));
  std::filesystem::resize_file(name, 54 + pixels);
  EXPECT_EQ(picture_cost(name, 0), 54 + 3 * pixels);
}

// A file longer than any picture read is refused by its length, unread:
// it costs only the bytes that tell its kind, whatever its header says.
TEST(PictureBudgetTest, AFileTooLongToReadCostsOnlyItsHead) {
  ScratchDir dir;
  const std::string name = dir.file("long.bmp");
  ASSERT_TRUE(write_file(name, bmp_header(3840, 2160)));
  std::filesystem::resize_file(name, kMostImageFileBytes + 1);
  EXPECT_LT(picture_cost(name, 2), std::size_t{1} << 20);
}

}  // namespace
