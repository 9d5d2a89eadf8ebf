#include "pick/pick_report.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLineTest, CountsShotsAndFramesFoundFromOneOn) {
  EXPECT_EQ(progress_line(812, 1500, 27), "812/1500 shots, frames 1-27 found");
  EXPECT_EQ(progress_line(3, 9, 1), "3/9 shots, frame 1 found");
  EXPECT_EQ(progress_line(0, 9, 0), "0/9 shots, no frame found from 1 on yet");
}

}  // namespace
