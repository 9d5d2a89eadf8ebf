/*
 * Patches one header field at a time in a good 10 x 4 BMP, checks which of three verdicts
 * bmp_header_kind() gives, then checks the lengths it works out for the unpatched file. Each case
 * patches its own copy, so no change carries over into the next.
 */
#include "media/bmp_layout.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"

namespace {

// Each header field that makes a layout one to leave to the image decoder,
// or a header that contradicts itself, is told by the one field changed.
TEST(BmpLayoutTest, HeadersOfOtherLayoutsAndDamagedOnesAreToldApart) {
  SimulatedFrame frame;
  frame.width = 10;
  frame.height = 4;
  frame.pixels.assign(10 * 4 * 3, 0);
  const std::vector<std::uint8_t> plain = bmp_file(frame, BmpStyle{});
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int bytes;
    BmpHeaderKind kind;
  };
  // The first case writes back the 'B' already there, so it judges the file as built.
  const Case cases[] = {
      {"plain", 0, 'B', 1, BmpHeaderKind::kPlain},
      {"8 bits", 28, 8, 2, BmpHeaderKind::kOther},
      {"16 bits", 28, 16, 2, BmpHeaderKind::kOther},
      {"run-length", 30, 1, 4, BmpHeaderKind::kOther},
      {"colour table", 46, 2, 4, BmpHeaderKind::kOther},
      {"image size wrong", 34, 999, 4, BmpHeaderKind::kRefused},
      {"image size zero", 34, 0, 4, BmpHeaderKind::kPlain},
      {"two planes", 26, 2, 2, BmpHeaderKind::kRefused},
      {"no width", 18, 0, 4, BmpHeaderKind::kRefused},
      {"too wide", 18, 3841, 4, BmpHeaderKind::kRefused},
      {"data inside header", 10, 20, 4, BmpHeaderKind::kRefused},
      {"not BM", 1, 'X', 1, BmpHeaderKind::kRefused},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = plain;
    // BMP fields are stored low byte first: 3841 (0x0F01) at 18 becomes 01 0F 00 00. A 2-byte
    // patch leaves the field after it alone.
    for (int k = 0; k < c.bytes; ++k)
      bytes[c.at + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(c.value >> (8 * k));
    BmpLayout layout;
    EXPECT_EQ(bmp_header_kind(bytes.data(), bytes.size(), layout), c.kind)
        << c.what;
  }
  BmpLayout layout;
  ASSERT_EQ(bmp_header_kind(plain.data(), plain.size(), layout),
            BmpHeaderKind::kPlain);
  EXPECT_EQ(layout.row_bytes, 32u) << "10 pixels of 3 bytes, filled to 4";
  // File header 14, info header 40, then 4 rows: 182 bytes.
  EXPECT_EQ(layout.needed_bytes, 54u + 4 * 32);
}

}  // namespace
