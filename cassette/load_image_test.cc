/*
 * Compares built load images with hand-written bytes, from an empty segment to one whose count
 * needs both bytes of its field.
 */
#include "cassette/load_image.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LoadImageTest, EmptyDataGivesSegmentHeaderAndExecTrailerOnly) {
  // The EE fill differs from the expected bytes, so a position left unwritten shows up.
  std::vector<std::uint8_t> image(load_image_size(0), 0xEE);
  build_load_image(nullptr, 0, 0x2000, 0x2000, image.data());
  EXPECT_EQ(image, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x20, 0x00,
                                              0xFF, 0x00, 0x00, 0x20, 0x00}));
}

TEST(LoadImageTest, CarriesDataBetweenBigEndianFields) {
  const std::uint8_t data[3] = {0xFF, 0x00, 0x7E};
  std::vector<std::uint8_t> image(load_image_size(3), 0xEE);
  build_load_image(data, 3, 0x1234, 0xABCD, image.data());
  EXPECT_EQ(image,
            (std::vector<std::uint8_t>{0x00, 0x00, 0x03, 0x12, 0x34, 0xFF, 0x00,
                                       0x7E, 0xFF, 0x00, 0x00, 0xAB, 0xCD}));
}

TEST(LoadImageTest, CountFieldHoldsBothBytes) {
  std::vector<std::uint8_t> data(30600, 0x55);
  std::vector<std::uint8_t> image(load_image_size(30600));
  build_load_image(data.data(), 30600, 0, 0xFFFF, image.data());
  ASSERT_EQ(image.size(), 30610u);
  // 30600 is 7788 hex, high byte first. Data fills indexes 5 to 30604, so the exec trailer starts
  // at 30605.
  EXPECT_EQ(image[1], 0x77);
  EXPECT_EQ(image[2], 0x88);
  EXPECT_EQ(image[30604], 0x55);
  EXPECT_EQ(image[30605], 0xFF);
  EXPECT_EQ(image[30608], 0xFF);
  EXPECT_EQ(image[30609], 0xFF);
}

}  // namespace
