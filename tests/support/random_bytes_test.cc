/*
 * Checks that a variant fixes the bytes, that the other variants tried here give other bytes, and
 * that a payload matches random_bytes for its variant.
 */
#include "tests/support/random_bytes.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(RandomBytesTest, SameVariantSameBytesOtherVariantOtherBytes) {
  const std::vector<std::uint8_t> a = random_bytes(1000, 7);
  EXPECT_EQ(a.size(), 1000u);
  EXPECT_EQ(random_bytes(1000, 7), a);
  EXPECT_NE(random_bytes(1000, 8), a);
  // A shorter run is the start of a longer one.
  const std::vector<std::uint8_t> start = random_bytes(10, 7);
  // Holds because each byte takes one draw in order, whatever the count.
  EXPECT_TRUE(std::equal(start.begin(), start.end(), a.begin()));
  EXPECT_TRUE(random_bytes(0, 7).empty());
}

TEST(RandomBytesTest, PayloadIsTheFirstBytesOfTheSameVariant) {
  const auto payload = random_payload(5);
  const std::vector<std::uint8_t> bytes = random_bytes(kFramePayload, 5);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin()));
  EXPECT_NE(random_payload(6), payload);
}

}  // namespace
