/*
 * Paints synthetic captures, judges their cells and compares the resulting overlay with exact
 * pixel positions and colours. Most tests take the same path: a painted screen becomes BMP bytes,
 * its cells are sampled and judged, and the judgement is drawn over the same pixels. The result is
 * examined either as the raw buffer from overlay_image or as a PNG written to a scratch directory
 * and read back. The expected positions are derived from the sampling grid and the overlay's
 * scale, gap and thickness constants, so they follow when those constants change.
 */
#include "check/overlay.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/sampling_grid.h"
#include "media/frame.h"
#include "media/image_file.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Colour {
  int red, green, blue;
  bool operator==(const Colour&) const = default;
};

// Reads one pixel of a packed, top-down overlay, three bytes each, with no padding between rows:
// pixel (2, 1) starts at byte (kOverlayWidth + 2) * 3. The coordinates must lie inside the
// overlay, and the buffer must be kOverlayWidth wide.
Colour at(const std::uint8_t* image, int x, int y) {
  const unsigned char* p =
      image + (static_cast<std::size_t>(y) * kOverlayWidth + x) * 3;
  return {p[0], p[1], p[2]};
}

// A picture read back, blue, green, red, as red, green, blue rows.
std::vector<std::uint8_t> rgb_of(const Frame& frame) {
  std::vector<std::uint8_t> rgb(frame.bgr.size());
  // Testing i + 2 against the size, rather than i against the size less 2, keeps the unsigned
  // arithmetic from wrapping on an empty picture.
  for (std::size_t i = 0; i + 2 < frame.bgr.size(); i += 3) {
    rgb[i] = frame.bgr[i + 2];
    rgb[i + 1] = frame.bgr[i + 1];
    rgb[i + 2] = frame.bgr[i];
  }
  return rgb;
}

// Converts to the type that at() returns, so that a mark's colour can be compared with a pixel
// directly.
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
  // Only the sampled pixels of cells 2 and 3 are repainted, and this has to happen before
  // capture_cell_pixels reads the capture.
  set_capture_pixel(capture, pixel_of(2).x, pixel_of(2).y, Rgb{0, 0, 200});
  set_capture_pixel(capture, pixel_of(3).x, pixel_of(3).y, Rgb{0, 140, 0});
  CellPixels cells;
  // The pixels begin after the 54 bytes of BMP header, so the sampler and the overlay writer are
  // both given data() + 54.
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
  Frame read_back;
  ImageRead read;
  ASSERT_TRUE(read_image_file(dir.file("o.png"), read_back, read))
      << read.reason;
  EXPECT_EQ(read_back.width, kOverlayWidth);
  EXPECT_EQ(read_back.height, kOverlayHeight);
  const std::vector<std::uint8_t> rgb = rgb_of(read_back);
  const std::uint8_t* image = rgb.data();

  struct Expect {
    int cell;
    CellMark mark;
    // The colour expected at the sampled pixel itself, which the overlay must leave visible inside
    // the mark.
    Colour judged;
  };
  const Expect expects[] = {
      {0, CellMark::kOne, {30, 214, 24}},
      {1, CellMark::kZero, {18, 10, 14}},
      {2, CellMark::kInvalid, {200, 0, 0}},
      {3, CellMark::kFragile, {0, 140, 0}},
      {999, CellMark::kUnsampled, {18, 10, 14}},
  };
  for (const Expect& e : expects) {
    // A capture pixel becomes a square block of kOverlayScale pixels a side, and this is its
    // top-left corner. At a scale of 2, pixel (10, 7) covers x 20 to 21 and y 14 to 15.
    const int x0 = pixel_of(e.cell).x * kOverlayScale;
    const int y0 = pixel_of(e.cell).y * kOverlayScale;
    // The judged pixel's whole block, and the gap around it, stay as is.
    for (int d = 0; d < kOverlayScale; ++d) {
      // Walks the block's diagonal, which touches each of its rows and columns once.
      EXPECT_EQ(at(image, x0 + d, y0 + d), e.judged) << e.cell;
    }
    EXPECT_NE(at(image, x0 - kOverlayFrameGap, y0), of(e.mark)) << e.cell;
    // The frame, on all four sides.
    const int before = -kOverlayFrameGap - 1;
    // Offsets from the block's corner to the nearest frame pixel on either side. With a scale of 2
    // and a gap of 1, the block is 0 to 1, the gap is -1 and 2, and the frame starts at -2 and 3.
    const int after = kOverlayScale + kOverlayFrameGap;
    EXPECT_EQ(at(image, x0 + before, y0), of(e.mark)) << e.cell;
    EXPECT_EQ(at(image, x0 + after, y0), of(e.mark)) << e.cell;
    EXPECT_EQ(at(image, x0, y0 + before), of(e.mark)) << e.cell;
    // The other three sides are read at the frame's innermost pixel, this one at its outermost, so
    // a frame drawn too thin fails here.
    EXPECT_EQ(at(image, x0, y0 + after + kOverlayFrameThickness - 1),
              of(e.mark))
        << e.cell;
    // And the black edge outside it.
    const Colour edge = {kOverlayEdgeColour.red, kOverlayEdgeColour.green,
                         kOverlayEdgeColour.blue};
    // One whole thickness beyond the innermost frame pixel is the first pixel of the edge: with a
    // thickness of 2, the frame takes -2 and -3, and the edge begins at -4.
    EXPECT_EQ(at(image, x0 + before - kOverlayFrameThickness, y0), edge)
        << e.cell;
    EXPECT_EQ(at(image, x0, y0 + after + kOverlayFrameThickness), edge)
        << e.cell;
  }
  // Top row first, red first: the border's top-left corner.
  EXPECT_EQ(at(image, 0, 0),
            (Colour{kPaintBorder.red, kPaintBorder.green, kPaintBorder.blue}));

  // Every kind has its own colour.
  const CellMark kinds[] = {CellMark::kOne, CellMark::kZero, CellMark::kInvalid,
                            CellMark::kFragile, CellMark::kUnsampled};
  for (CellMark a : kinds)
    for (CellMark b : kinds)
      if (a != b) {
        // If two kinds shared a colour, the frame checks above could not tell one mark from the
        // other.
        EXPECT_NE(of(a), of(b));
      }
}

// Every mark shows on every colour a cell may have: one of its two tones is
// far from the cell's colour, and both are drawn round the judged pixel.
TEST(OverlayTest, EachMarkShowsOnACellOfItsOwnColour) {
  const struct {
    const char* what;
    Rgb cell;
  } cases[] = {
      {"red cell, marked invalid in red", {255, 0, 0}},
      {"blue cell, marked invalid", {0, 0, 255}},
      {"white cell, marked invalid", {255, 255, 255}},
      {"green cell, a 1 in white", kPaintGreen},
      {"black cell, a 0 in blue", kPaintBlack},
  };
  std::array<std::uint8_t, 120> payload = {};
  constexpr int kCell = 45;
  for (const auto& c : cases) {
    Screen screen = frame_screen(payload.data(), 1);
    // The whole cell is recoloured before the capture is made, not just its sampled pixel, because
    // the pixel beside the sampled one is read below as the cell's colour.
    screen.cells[kCell] = c.cell;
    const std::vector<std::uint8_t> capture = capture_bytes(screen);
    CellPixels cells;
    ASSERT_TRUE(capture_cell_pixels(capture.data() + 54, 0, 0, cells));
    FrameJudgement judgement;
    judge_frame(cells, judgement);
    const std::vector<std::uint8_t> image =
        overlay_image(capture.data() + 54, judgement);
    const SamplePoint p = sampling_grid()[kCell];
    const int x0 = p.x * kOverlayScale, y0 = p.y * kOverlayScale;
    const Colour mark = of(cell_mark(judgement, kCell));
    const Colour edge = {kOverlayEdgeColour.red, kOverlayEdgeColour.green,
                         kOverlayEdgeColour.blue};
    const int colour_at = x0 - kOverlayFrameGap - 1;
    const int edge_at = x0 - kOverlayFrameGap - kOverlayFrameThickness - 1;
    EXPECT_EQ(at(image.data(), colour_at, y0), mark) << c.what;
    EXPECT_EQ(at(image.data(), edge_at, y0), edge) << c.what;
    // The cell's own colour is what lies round the judged pixel.
    const Colour cell = at(image.data(), x0 - 1, y0);
    // A difference of 128 in a single channel is enough. A black edge differs by 255 from a white
    // cell but by 0 from a black one, where the mark's own colour has to stand out instead.
    const auto far = [&](const Colour& tone) {
      return std::abs(tone.red - cell.red) >= 128 ||
             std::abs(tone.green - cell.green) >= 128 ||
             std::abs(tone.blue - cell.blue) >= 128;
    };
    EXPECT_TRUE(far(mark) || far(edge)) << c.what;
  }
}

// The strip under the picture shows every mark's colour, edged in black,
// and words in the legend's text colour on its background.
TEST(OverlayTest, TheLegendStripShowsEveryMark) {
  std::array<std::uint8_t, 120> payload = {};
  const std::vector<std::uint8_t> capture =
      capture_bytes(frame_screen(payload.data(), 1));
  // Left as constructed, without judge_frame: the legend must show all the marks whatever the
  // picture's cells hold.
  FrameJudgement judgement;
  const std::vector<std::uint8_t> image =
      overlay_image(capture.data() + 54, judgement);
  // Stops the test on a wrong size, since at() below would otherwise read outside the buffer.
  ASSERT_EQ(image.size(),
            static_cast<std::size_t>(kOverlayWidth) * kOverlayHeight * 3);
  const int top = kOverlayHeight - kOverlayLegendHeight;
  std::vector<Colour> seen;
  for (int y = top; y < kOverlayHeight; ++y)
    for (int x = 0; x < kOverlayWidth; ++x)
      seen.push_back(at(image.data(), x, y));
  const auto count = [&](OverlayColour c) {
    return std::count(seen.begin(), seen.end(), Colour{c.red, c.green, c.blue});
  };
  // A minimum of more than 20 pixels means that a few stray ones do not pass for a legend entry.
  for (CellMark mark : {CellMark::kOne, CellMark::kZero, CellMark::kInvalid,
                        CellMark::kFragile, CellMark::kUnsampled})
    EXPECT_GT(count(mark_colour(mark)), 20) << mark_label(mark);
  EXPECT_GT(count(kOverlayEdgeColour), 20);
  EXPECT_GT(count(kOverlayLegendText), 200);
  EXPECT_GT(count(kOverlayLegendBackground),
            static_cast<long>(seen.size() / 2));
  // Nothing of the picture is drawn over: its last row is the capture's.
  EXPECT_EQ(at(image.data(), 0, top - 1),
            (Colour{kPaintBorder.red, kPaintBorder.green, kPaintBorder.blue}));
}

// Frames narrower than kOverlayLeastWidth are enlarged by a whole factor
// that makes them at least that wide.
TEST(OverlayTest, NarrowFramesAreEnlargedByAWholeFactor) {
  // The rows on either side of 1280 fix the threshold: 1279 is doubled and 1280 is left alone. 321
  // needs 4, as 321 x 3 is only 963. The factor stops at 8, so width 100 gives 800, short of the
  // least width, and width 0 gets 1.
  const struct {
    std::int32_t width;
    int scale;
  } cases[] = {{640, 2}, {720, 2}, {768, 2}, {1279, 2}, {1280, 1}, {3840, 1},
               {384, 4}, {320, 4}, {321, 4}, {100, 8},  {1, 8},    {0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(frame_overlay_scale(c.width), c.scale) << c.width;
  // The fixed-size overlay uses the constant and other frames use the function, so the two must
  // agree at the capture's width.
  EXPECT_EQ(frame_overlay_scale(kCaptureWidth), kOverlayScale);

  // A 720 x 576 frame's overlay: 1440 x 1152, and the legend below.
  std::vector<std::uint8_t> bgr(720u * 576u * 3u, 90);
  // The view points into bgr, which must stay alive and unresized while it is used. The last value
  // is the row length in bytes, here without padding.
  const FrameView frame{bgr.data(), 720, 576, 720 * 3};
  ScratchDir dir;
  std::string error;
  // The default geometry and judgement suffice, because only the size of the written picture is
  // checked.
  ASSERT_TRUE(write_frame_overlay(dir.file("pal.png"), frame, GridGeometry{},
                                  FrameJudgement{}, error))
      << error;
  Frame read_back;
  ImageRead read;
  ASSERT_TRUE(read_image_file(dir.file("pal.png"), read_back, read))
      << read.reason;
  EXPECT_EQ(read_back.width, 1440);
  EXPECT_EQ(read_back.height, 1152 + kOverlayLegendHeight);
}

TEST(OverlayTest, SaysWhyItCannotWrite) {
  ScratchDir dir;
  // Bare pixels with no BMP header in front, so data() is passed without the 54-byte offset.
  std::vector<std::uint8_t> pixels(640 * 480 * 3);
  FrameJudgement judgement;
  std::string error;
  // The parent directories do not exist, and the writer is expected to report failure rather than
  // create them.
  EXPECT_FALSE(write_overlay(dir.file("no/such/dir/o.png"), pixels.data(),
                             judgement, error));
  // Only the presence of a message is required, not its wording.
  EXPECT_NE(error, "");
}

}  // namespace
