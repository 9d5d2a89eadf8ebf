/*
 * Tests capture files built in memory: that the pixel data is copied unchanged behind the header,
 * and that a simulated grabber frame, once rectified, decodes to the payload painted on it. The
 * second test judges the same bytes in memory and through a file on disk, then spoils one header
 * byte to see them refused.
 */
#include "capture/capture_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_decoder.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr std::uint8_t kFrame = 9;

TEST(CaptureFileTest, TheCanonicalFileHoldsThePixelsBehindAPlainHeader) {
  std::vector<std::uint8_t> pixels(kCapturePixelDataBytes);
  // As 7 is odd, the values run through all 256 bytes before repeating, so pixel data displaced by
  // a few bytes would not compare equal.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> file = capture_file(pixels.data());
  ASSERT_EQ(file.size(), kCaptureFileLength);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(file[10], 54);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54));
}

TEST(CaptureFileTest, TheRectifiedCaptureDecodesAsScantapeReadsIt) {
  ScratchDir dir;
  // Frame 9 as a PAL grabber records it: 720 x 576, the screen's cells
  // within a border.
  const std::vector<std::uint8_t> painted = random_bytes(120, 3);
  const ScreenPlacement placement{72, 60, 576, 456};
  GridGeometry geometry;
  // Solves the linear map for scale and offset, so that the canonical grid's left edge lands on
  // column 72 and its top on row 60.
  geometry.ax = placement.width / (kGridColumns * kCanonicalCellWidth);
  geometry.bx = placement.left - geometry.ax * kCanonicalGridLeft;
  geometry.ay = placement.height / (kGridRows * kCanonicalCellHeight);
  geometry.by = placement.top - geometry.ay * kCanonicalGridTop;
  const SimulatedFrame frame =
      render_screen(frame_screen(painted.data(), kFrame), 720, 576, placement,
                    Resampling::kBilinear);
  // Already the right length, so the header writer does not clear it, and any pixel byte left
  // unwritten would keep 0xC3.
  std::vector<std::uint8_t> bytes(kCaptureFileLength, 0xC3);
  rectified_capture(frame.view(), geometry, bytes);
  ASSERT_EQ(bytes.size(), kCaptureFileLength);
  std::array<std::uint8_t, kPayloadBytes> payload;
  std::copy(painted.begin(), painted.end(), payload.begin());
  EXPECT_TRUE(capture_bytes_decode(bytes, kFrame, payload));
  EXPECT_FALSE(capture_bytes_decode(bytes, kFrame + 1, payload));
  std::array<std::uint8_t, kPayloadBytes> other = payload;
  // One flipped bit: the frame number still matches, so the payload comparison must refuse it.
  other[0] ^= 1;
  EXPECT_FALSE(capture_bytes_decode(bytes, kFrame, other));

  // scantape's own reader takes the file as frame 9.
  ASSERT_TRUE(write_file(dir.file("cap009.bmp"), bytes));
  std::array<std::uint8_t, kPayloadBytes> decoded = {};
  EXPECT_TRUE(decode_frame(dir.file("cap"), 3, kFrame, decoded))
      << "scantape reads the rectified capture";
  EXPECT_EQ(decoded, payload);

  // A capture whose header is not the capture's does not count.
  bytes[22] = 0xDF;
  EXPECT_FALSE(capture_bytes_decode(bytes, kFrame, payload));
}

}  // namespace
