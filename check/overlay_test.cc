/*
 * Paints a capture, spoils two of its cells, judges it and writes the overlay to a scratch
 * directory. The PNG is then decoded again, and single pixels around chosen cells are compared
 * with the picture and with the mark colours. A second test covers a path that cannot be written.
 */
#include "check/overlay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/sampling_grid.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

// OverlayColour has no comparison, so both decoded pixels and mark colours are turned into this
// type.
struct Colour {
  int red, green, blue;
  bool operator==(const Colour&) const = default;
};

// Takes rows kOverlayWidth pixels wide with three channels, and does not check bounds.
Colour at(const unsigned char* image, int x, int y) {
  const unsigned char* p =
      image + (static_cast<std::size_t>(y) * kOverlayWidth + x) * 3;
  return {p[0], p[1], p[2]};
}

Colour of(CellMark mark) {
  const OverlayColour c = mark_colour(mark);
  return {c.red, c.green, c.blue};
}

TEST(OverlayTest, PngShowsThePictureAndMarksEveryKindOfCell) {
  std::array<std::uint8_t, 120> payload = {};
  payload[0] = 0x80;  // cell 0 is a 1, cell 1 a 0
  std::vector<std::uint8_t> capture =
      capture_bytes(frame_screen(payload.data(), 1));
  const SamplingGrid grid = sampling_grid();
  const auto pixel_of = [&](int cell) {
    return grid[static_cast<std::size_t>(cell)];
  };
  // The third value comes out as red in the overlay, as {200, 0, 0} below shows. At 200 it passes
  // the limit of 128, which makes cell 2 invalid.
  set_capture_pixel(capture, pixel_of(2).x, pixel_of(2).y, Rgb{0, 0, 200});
  // Green 140 is only 12 above 128, within the 16 levels that make a cell fragile, while blue and
  // red stay low enough for it to be valid.
  set_capture_pixel(capture, pixel_of(3).x, pixel_of(3).y, Rgb{0, 140, 0});
  CellPixels cells;
  ASSERT_TRUE(capture_cell_pixels(capture.data() + 54, 0, 0, cells));
  FrameJudgement judgement;
  judge_frame(cells, judgement);
  EXPECT_EQ(cell_mark(judgement, 0), CellMark::kOne);
  EXPECT_EQ(cell_mark(judgement, 1), CellMark::kZero);
  EXPECT_EQ(cell_mark(judgement, 2), CellMark::kInvalid);
  EXPECT_EQ(cell_mark(judgement, 3), CellMark::kFragile);
  EXPECT_EQ(cell_mark(judgement, 995), CellMark::kUnsampled);

  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(
      write_overlay(dir.file("o.png"), capture.data() + 54, judgement, error))
      << error;
  int width = 0, height = 0, channels = 0;
  // The last argument forces three channels, which at() relies on.
  unsigned char* image =
      stbi_load(dir.file("o.png").c_str(), &width, &height, &channels, 3);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(width, kOverlayWidth);
  EXPECT_EQ(height, kOverlayHeight);

  struct Expect {
    int cell;
    CellMark mark;
    Colour judged;
  };
  // Cells 0, 1 and 999 keep their painted colours. Green 214 and green 10 are both far from 128,
  // so neither cell 0 nor cell 1 is fragile.
  const Expect expects[] = {
      {0, CellMark::kOne, {30, 214, 24}},
      {1, CellMark::kZero, {18, 10, 14}},
      {2, CellMark::kInvalid, {200, 0, 0}},
      {3, CellMark::kFragile, {0, 140, 0}},
      {999, CellMark::kUnsampled, {18, 10, 14}},
  };
  for (const Expect& e : expects) {
    const int x0 = pixel_of(e.cell).x * kOverlayScale;
    const int y0 = pixel_of(e.cell).y * kOverlayScale;
    // The judged pixel's whole block, and the gap around it, stay as is.
    for (int d = 0; d < kOverlayScale; ++d) {
      EXPECT_EQ(at(image, x0 + d, y0 + d), e.judged) << e.cell;
    }
    // x0 - 2 is the outermost column of the gap; the frame begins one pixel further left.
    EXPECT_NE(at(image, x0 - kOverlayFrameGap, y0), of(e.mark)) << e.cell;
    // The frame, on all four sides.
    const int before = -kOverlayFrameGap - 1;
    // With |before| -3 and |after| 4, the frame covers offsets -4 to -3 and 4 to 5. The last check
    // below looks at 5, its outer edge, and so tests the thickness too.
    const int after = kOverlayScale + kOverlayFrameGap;
    EXPECT_EQ(at(image, x0 + before, y0), of(e.mark)) << e.cell;
    EXPECT_EQ(at(image, x0 + after, y0), of(e.mark)) << e.cell;
    EXPECT_EQ(at(image, x0, y0 + before), of(e.mark)) << e.cell;
    EXPECT_EQ(at(image, x0, y0 + after + kOverlayFrameThickness - 1),
              of(e.mark))
        << e.cell;
  }
  // Top row first, red first: the border's top-left corner.
  EXPECT_EQ(at(image, 0, 0),
            (Colour{kPaintBorder.red, kPaintBorder.green, kPaintBorder.blue}));
  stbi_image_free(image);

  // Every kind has its own colour.
  const CellMark kinds[] = {CellMark::kOne, CellMark::kZero, CellMark::kInvalid,
                            CellMark::kFragile, CellMark::kUnsampled};
  // If two kinds shared a colour, the frame checks above could not tell one mark from the other.
  for (CellMark a : kinds)
    for (CellMark b : kinds)
      if (a != b) {
        EXPECT_NE(of(a), of(b));
      }
}

TEST(OverlayTest, SaysWhyItCannotWrite) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels(640 * 480 * 3);
  FrameJudgement judgement;
  std::string error;
  // The blank picture has the full size and can be encoded, so the failure comes from the missing
  // directories. The reason must not be empty, since scantape-check prints it after "not written:
  // ".
  EXPECT_FALSE(write_overlay(dir.file("no/such/dir/o.png"), pixels.data(),
                             judgement, error));
  EXPECT_NE(error, "");
}

}  // namespace
