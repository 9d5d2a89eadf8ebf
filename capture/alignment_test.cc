#include "capture/alignment.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_judge.h"
#include "tests/support/capture_painter.h"
#include "tests/support/random_bytes.h"

namespace {

using Capture = std::vector<std::uint8_t>;

// The window of grid offsets that keeps every sample point inside its own
// painted cell, worked out from the painter's cell areas.
struct Window {
  int left = -1000, right = 1000, top = -1000, bottom = 1000;
};

Window painted_window(int dx, int dy) {
  Window w;
  for (int cell = 0; cell < static_cast<int>(kSampledCells); ++cell) {
    const CellArea a = cell_area(cell);
    const int x = kGridColumnX[static_cast<std::size_t>(cell % 40)];
    const int y = kGridRowY[static_cast<std::size_t>(cell / 40)];
    w.left = std::max(w.left, a.left - x + dx);
    w.right = std::min(w.right, a.right - x + dx);
    w.top = std::max(w.top, a.top - y + dy);
    w.bottom = std::min(w.bottom, a.bottom - y + dy);
  }
  return w;
}

// The judge's verdict on the same offset, from every cell judged.
bool judged_decodes(const Capture& capture, int dx, int dy,
                    std::uint8_t frame) {
  CellPixels cells;
  if (!capture_cell_pixels(capture.data() + 54, dx, dy, cells)) return false;
  FrameJudgement j;
  judge_frame(cells, j);
  return frame != 0 ? j.decodes_as(frame) : j.stored_frame() != 0;
}

TEST(AlignmentTest, MovedOffsetsAddOneConstantToEveryCell) {
  const CellOffsets offsets = cell_offsets();
  const SamplingGrid grid = sampling_grid();
  for (std::size_t cell :
       {std::size_t{0}, std::size_t{517}, kSampledCells - 1}) {
    const SamplePoint moved = {grid[cell].x + 7, grid[cell].y - 4};
    EXPECT_EQ(offsets.cell[cell] + grid_shift(7, -4),
              static_cast<std::ptrdiff_t>(pixel_offset(moved)));
  }
  EXPECT_GT(offsets.edge_count, 100u);
  EXPECT_TRUE(moved_grid_fits(kAlignmentReach, -kAlignmentReach));
  EXPECT_FALSE(moved_grid_fits(-96, 0));
  EXPECT_FALSE(moved_grid_fits(0, 83));
}

// The fast test agrees with judging every cell, offset by offset, on
// captures that decode, are shifted, damaged, or sit on a black border.
TEST(AlignmentTest, FastDecodeAgreesWithTheJudgeAtEveryOffset) {
  const auto payload = random_payload(5);
  Screen plain = frame_screen(payload.data(), 9);
  Screen black_border = plain;
  black_border.border = kPaintBlack;
  Capture damaged = shifted_capture_bytes(plain, 2, 1);
  set_capture_pixel(damaged, kGridColumnX[3] + 2, kGridRowY[4] + 1,
                    Rgb{0, 0, 200});
  Capture wrong_sum = capture_bytes(frame_screen(payload.data(), {1, 2, 9, 0}));
  const Capture captures[] = {capture_bytes(plain),
                              shifted_capture_bytes(plain, 5, -3),
                              capture_bytes(black_border), damaged, wrong_sum};
  const CellOffsets offsets = cell_offsets();
  for (std::size_t c = 0; c < std::size(captures); ++c) {
    for (int dy = -kAlignmentReach; dy <= kAlignmentReach; dy += 3)
      for (int dx = -kAlignmentReach; dx <= kAlignmentReach; dx += 2)
        for (std::uint8_t frame :
             {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{10}}) {
          ASSERT_EQ(
              decodes_moved(captures[c].data() + 54, offsets, dx, dy, frame),
              judged_decodes(captures[c], dx, dy, frame))
              << "capture " << c << " at " << dx << "," << dy << " frame "
              << int(frame);
        }
  }
}

// The search as judge_frame() sees every one of the 65 x 65 offsets, for
// a capture of unknown frame number ([0]) and for |frame| ([1]).
std::array<OffsetWindow, 2> judged_search(const Capture& capture,
                                          std::uint8_t frame) {
  std::array<OffsetWindow, 2> searches;
  FrameJudgement j;
  for (int dy = -kAlignmentReach; dy <= kAlignmentReach; ++dy)
    for (int dx = -kAlignmentReach; dx <= kAlignmentReach; ++dx) {
      CellPixels cells;
      if (!capture_cell_pixels(capture.data() + 54, dx, dy, cells)) continue;
      judge_frame(cells, j);
      const bool decodes[2] = {j.stored_frame() != 0, j.decodes_as(frame)};
      for (int k = 0; k < 2; ++k) {
        if (!decodes[k]) continue;
        OffsetWindow& s = searches[static_cast<std::size_t>(k)];
        if (s.decoding++ == 0) s.left = s.right = dx, s.top = s.bottom = dy;
        s.left = std::min(s.left, dx);
        s.right = std::max(s.right, dx);
        s.top = std::min(s.top, dy);
        s.bottom = std::max(s.bottom, dy);
        if (dx == 0 && dy == 0) s.at_rest = true;
      }
    }
  return searches;
}

// The bit-parallel search finds exactly the offsets that judging every
// cell finds: on a clean, a shifted and a black-bordered capture, on
// damage that breaks some offsets of the window and not others (a flipped
// bit, an invalid pixel, scattered noise), on a window cut by the reach,
// on a wrong sum, and for a given frame number as for none.
TEST(AlignmentTest, SearchAgreesWithJudgingEveryOffset) {
  const auto payload = random_payload(8);
  const Screen plain = frame_screen(payload.data(), 12);
  Screen black_border = plain;
  black_border.border = kPaintBlack;
  Capture flipped = shifted_capture_bytes(plain, -3, 2);
  // Inside cell 0's area, right of its sample point: only the offsets that
  // sample it read a green cell 0 as black or a black one as green.
  set_capture_pixel(flipped, kGridColumnX[0] - 3 + 4, kGridRowY[0] + 2,
                    payload[0] & 0x80 ? kPaintBlack : kPaintGreen);
  Capture invalid = capture_bytes(plain);
  set_capture_pixel(invalid, kGridColumnX[17] - 2, kGridRowY[11] + 3,
                    Rgb{200, 10, 10});
  Capture noise = shifted_capture_bytes(black_border, 4, -5);
  std::mt19937 generator(11);
  for (int i = 0; i < 400; ++i)
    set_capture_pixel(noise, static_cast<int>(generator() % 640),
                      static_cast<int>(generator() % 480),
                      Rgb{static_cast<std::uint8_t>(generator()),
                          static_cast<std::uint8_t>(generator()),
                          static_cast<std::uint8_t>(generator())});
  const Capture wrong_sum =
      capture_bytes(frame_screen(payload.data(), {3, 4, 12, 0}));
  const Capture captures[] = {capture_bytes(plain),
                              shifted_capture_bytes(plain, 30, -30),
                              capture_bytes(black_border),
                              flipped,
                              invalid,
                              noise,
                              wrong_sum};
  int partial = 0;
  for (std::size_t c = 0; c < std::size(captures); ++c) {
    const auto judged_both = judged_search(captures[c], 12);
    for (std::uint8_t frame : {std::uint8_t{0}, std::uint8_t{12}}) {
      const OffsetWindow fast =
          search_alignment(captures[c].data() + 54, frame);
      const OffsetWindow& judged = judged_both[frame == 0 ? 0 : 1];
      const std::string what =
          "capture " + std::to_string(c) + " frame " + std::to_string(frame);
      EXPECT_EQ(fast.decoding, judged.decoding) << what;
      EXPECT_EQ(fast.at_rest, judged.at_rest) << what;
      if (judged.decoding == 0) continue;
      EXPECT_EQ(fast.left, judged.left) << what;
      EXPECT_EQ(fast.right, judged.right) << what;
      EXPECT_EQ(fast.top, judged.top) << what;
      EXPECT_EQ(fast.bottom, judged.bottom) << what;
      if (!judged.whole()) ++partial;
    }
  }
  // The damage did leave holes in some windows, so reusing a neighbour's
  // verdict was put to the test; the wrong sum decodes nowhere.
  EXPECT_GE(partial, 2);
  EXPECT_EQ(judged_search(wrong_sum, 12)[1].decoding, 0);
}

TEST(AlignmentTest, FindsTheWindowOfAShiftedCapture) {
  const auto payload = random_payload(6);
  const Screen screen = frame_screen(payload.data(), 4);
  struct Case {
    int dx, dy;
  };
  for (const Case c : {Case{0, 0}, Case{5, -3}, Case{-20, 14}}) {
    const Capture capture = shifted_capture_bytes(screen, c.dx, c.dy);
    const Window w = painted_window(c.dx, c.dy);
    for (std::uint8_t frame : {std::uint8_t{0}, std::uint8_t{4}}) {
      const OffsetWindow s = search_alignment(capture.data() + 54, frame);
      EXPECT_EQ(s.left, w.left);
      EXPECT_EQ(s.right, w.right);
      EXPECT_EQ(s.top, w.top);
      EXPECT_EQ(s.bottom, w.bottom);
      EXPECT_TRUE(s.whole());
      EXPECT_EQ(s.at_rest,
                w.left <= 0 && 0 <= w.right && w.top <= 0 && 0 <= w.bottom);
      EXPECT_LE(std::abs(2 * s.centre_dx - (w.left + w.right)), 1);
      EXPECT_LE(2 * s.centre_dx, w.left + w.right);
      EXPECT_LE(2 * s.centre_dy, w.top + w.bottom);
      EXPECT_LE(std::abs(2 * s.centre_dy - (w.top + w.bottom)), 1);
    }
    EXPECT_EQ(search_alignment(capture.data() + 54, 5).decoding, 0);
  }
}

// The room of offset (dx, dy), found by judging offsets one by one: the
// largest r such that every offset within r of it, every way, decodes.
int judged_room(const Capture& capture, int dx, int dy, std::uint8_t frame) {
  if (!judged_decodes(capture, dx, dy, frame)) return -1;
  for (int r = 1;; ++r) {
    for (int y = dy - r; y <= dy + r; ++y)
      for (int x = dx - r; x <= dx + r; ++x) {
        const bool ring =
            y == dy - r || y == dy + r || x == dx - r || x == dx + r;
        if (!ring) continue;
        if (std::abs(x) > kAlignmentReach || std::abs(y) > kAlignmentReach ||
            !judged_decodes(capture, x, y, frame))
          return r - 1;
      }
  }
}

// The best offset decodes, has the most room of all, and its room is told
// right: also when a bad pixel lies under the centre of the rectangle, or
// under the grid at rest.
TEST(AlignmentTest, TheBestOffsetIsFurthestFromAnyThatFails) {
  const auto payload = random_payload(9);
  const Screen screen = frame_screen(payload.data(), 4);
  const Capture shifted = shifted_capture_bytes(screen, 9, 0);
  const OffsetWindow clean = search_alignment(shifted.data() + 54, 4);
  ASSERT_GT(clean.decoding, 0);
  // One bad pixel where the centre of the rectangle samples cell 0.
  Capture holed = shifted;
  set_capture_pixel(holed, kGridColumnX[0] + clean.centre_dx,
                    kGridRowY[0] + clean.centre_dy, Rgb{200, 10, 0});
  Capture at_rest = capture_bytes(screen);
  set_capture_pixel(at_rest, kGridColumnX[3], kGridRowY[2], Rgb{0, 200, 200});
  struct Case {
    const char* what;
    const Capture* capture;
  };
  const Case cases[] = {{"shifted", &shifted},
                        {"bad pixel at the centre", &holed},
                        {"bad pixel at rest", &at_rest}};
  for (const Case& c : cases) {
    const OffsetWindow s = search_alignment(c.capture->data() + 54, 4);
    ASSERT_GT(s.decoding, 0) << c.what;
    EXPECT_TRUE(judged_decodes(*c.capture, s.best_dx, s.best_dy, 4)) << c.what;
    EXPECT_EQ(s.room, judged_room(*c.capture, s.best_dx, s.best_dy, 4))
        << c.what;
    EXPECT_EQ(s.rest_room, judged_room(*c.capture, 0, 0, 4)) << c.what;
    // No offset has more room. Of those with as much, the grid at rest is
    // taken when it is one of them, else none is nearer the centre of the
    // rectangle, or as near and nearer rest.
    const auto from_centre = [&s](int dx, int dy) {
      return (dx - s.centre_dx) * (dx - s.centre_dx) +
             (dy - s.centre_dy) * (dy - s.centre_dy);
    };
    const bool rest_best = s.rest_room == s.room;
    if (rest_best) {
      EXPECT_EQ(s.best_dx, 0) << c.what;
      EXPECT_EQ(s.best_dy, 0) << c.what;
    }
    for (int dy = s.top; dy <= s.bottom; ++dy)
      for (int dx = s.left; dx <= s.right; ++dx) {
        const int room = judged_room(*c.capture, dx, dy, 4);
        EXPECT_LE(room, s.room) << c.what << " " << dx << "," << dy;
        if (room == s.room && !rest_best) {
          const int best = from_centre(s.best_dx, s.best_dy);
          EXPECT_GE(from_centre(dx, dy), best)
              << c.what << " " << dx << "," << dy;
          if (from_centre(dx, dy) == best) {
            EXPECT_GE(dx * dx + dy * dy,
                      s.best_dx * s.best_dx + s.best_dy * s.best_dy)
                << c.what << " " << dx << "," << dy;
          }
        }
      }
  }
  const OffsetWindow holed_search = search_alignment(holed.data() + 54, 4);
  EXPECT_FALSE(
      judged_decodes(holed, holed_search.centre_dx, holed_search.centre_dy, 4));
  EXPECT_GT(holed_search.room, 0);
  // Ties go to the rest position: a clean capture is best left at rest.
  const OffsetWindow plain =
      search_alignment(capture_bytes(screen).data() + 54, 4);
  EXPECT_EQ(plain.best_dx, 0);
  EXPECT_EQ(plain.best_dy, 0);
}

}  // namespace
