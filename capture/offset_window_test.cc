#include "capture/offset_window.h"

#include <gtest/gtest.h>

namespace {

TEST(OffsetWindowTest, RestInsetMeasuresTheGapToTheNearestEdge) {
  OffsetWindow s;
  s.decoding = 1;
  s.left = -6, s.right = 2, s.top = -5, s.bottom = 7;
  EXPECT_EQ(s.rest_inset(), 2);
  s.left = 1, s.right = 9;
  EXPECT_EQ(s.rest_inset(), -1);
}

// The centre of a window is rounded down on both sides of 0, and the
// rectangle grows to hold every offset added, the first one included.
TEST(OffsetWindowTest, TheCentreIsRoundedDownAndTheRectangleHoldsAll) {
  const struct {
    int low, high, centre;
  } cases[] = {{-3, 4, 0}, {-4, 3, -1}, {-5, -2, -4}, {2, 5, 3}, {0, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(rounded_down_centre(c.low, c.high), c.centre)
        << c.low << " " << c.high;
  OffsetWindow w;
  add_decoding_offset(w, 3, -2);
  EXPECT_EQ(w.left, 3);
  EXPECT_EQ(w.right, 3);
  EXPECT_FALSE(w.at_rest);
  add_decoding_offset(w, -4, 5);
  add_decoding_offset(w, 0, 0);
  centre_window(w);
  EXPECT_EQ(w.decoding, 3);
  EXPECT_EQ(w.left, -4);
  EXPECT_EQ(w.right, 3);
  EXPECT_EQ(w.top, -2);
  EXPECT_EQ(w.bottom, 5);
  EXPECT_EQ(w.centre_dx, -1);
  EXPECT_EQ(w.centre_dy, 1);
  EXPECT_TRUE(w.at_rest);
  EXPECT_FALSE(w.whole());
}

// The best offset has the most room; among equals the grid at rest, then
// the offset nearest the centre, then the least move.
TEST(OffsetWindowTest, TheBestOffsetHasMostRoomThenRestThenCentre) {
  OffsetWindow w;
  w.decoding = 1;
  w.centre_dx = 2, w.centre_dy = 0;
  // Room 1 at (1, 0), (2, 0) and (0, 0); room 0 elsewhere in reach 3.
  const auto room = [](int dx, int dy) {
    if (dy == 0 && dx >= 0 && dx <= 2) return 1;
    return dy == 0 ? 0 : -1;
  };
  choose_best_offset(w, 3, room);
  EXPECT_EQ(w.best_dx, 0);
  EXPECT_EQ(w.best_dy, 0);
  EXPECT_EQ(w.room, 1);
  EXPECT_EQ(w.rest_room, 1);
  // Without the grid at rest among them, the centre wins.
  const auto off_rest = [&room](int dx, int dy) {
    return dx == 0 && dy == 0 ? 0 : room(dx, dy);
  };
  choose_best_offset(w, 3, off_rest);
  EXPECT_EQ(w.best_dx, 2);
  EXPECT_EQ(w.rest_room, 0);
  // Two equally far from the centre: the least move.
  w.centre_dx = 0;
  const auto pair = [](int dx, int dy) {
    return dy == 0 && (dx == -2 || dx == 1 || dx == -1) ? (dx == -2 ? 0 : 2)
                                                        : -1;
  };
  choose_best_offset(w, 3, pair);
  EXPECT_EQ(w.best_dx, -1);
  EXPECT_EQ(w.room, 2);
}

}  // namespace
