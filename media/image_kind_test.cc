/*
 * Pins the exact text image_kind_name gives for each ImageKind value.
 */
#include "media/image_kind.h"

#include <gtest/gtest.h>

TEST(ImageKind, KindNamesAsReportsShowThem) {
  EXPECT_STREQ("BMP", image_kind_name(ImageKind::kBmp));
  EXPECT_STREQ("PNG", image_kind_name(ImageKind::kPng));
  EXPECT_STREQ("JPEG", image_kind_name(ImageKind::kJpeg));
  // kOther breaks out of the switch to the final return.
  EXPECT_STREQ("other", image_kind_name(ImageKind::kOther));
}
