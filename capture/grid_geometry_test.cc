/*
 * Checks the map between canonical and frame pixels by comparing separate routes to one result:
 * judging a frame in place against judging its redrawn copy, and the fast decoding test against
 * the full judgement. Several tests paint a screen with a known payload and frame number and view
 * it through a FrameView. Buffers to be redrawn start filled with 77, so that a byte left
 * unwritten shows up where black is expected. Other tests pin the fitted grid and the limits at
 * the picture's edges.
 */
#include "capture/grid_geometry.h"

#include <vector>

#include <gtest/gtest.h>

#include "capture/alignment.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

using Capture = std::vector<std::uint8_t>;

// The painter's own proportions: 40 cells over 491 * 40 / 39 pixels, 25
// over 325 * 25 / 24, the first centred on pixel (95, 73).
TEST(GridGeometryTest, CanonicalGridMatchesThePaintedScreen) {
  EXPECT_NEAR(kCanonicalCellWidth, 491.0 / 39, 0.05);
  EXPECT_NEAR(kCanonicalCellHeight, 325.0 / 24, 0.05);
  // Half a cell back from the centre of pixel 95, which is at 95.5, gives 95.5 - 6.29 = 89.21; the
  // top is 73.5 - 6.77 = 66.73 in the same way.
  EXPECT_NEAR(kCanonicalGridLeft, 95.5 - 491.0 / 78, 0.5);
  EXPECT_NEAR(kCanonicalGridTop, 73.5 - 325.0 / 48, 0.5);
  // Every sample point lies in its own cell of the fitted grid.
  for (int c = 0; c < kGridColumns; ++c) {
    const double x = kGridColumnX[static_cast<std::size_t>(c)] + 0.5;
    EXPECT_GT(x, kCanonicalGridLeft + c * kCanonicalCellWidth);
    EXPECT_LT(x, kCanonicalGridLeft + (c + 1) * kCanonicalCellWidth);
  }
  for (int r = 0; r < kGridRows; ++r) {
    const double y = kGridRowY[static_cast<std::size_t>(r)] + 0.5;
    EXPECT_GT(y, kCanonicalGridTop + r * kCanonicalCellHeight);
    EXPECT_LT(y, kCanonicalGridTop + (r + 1) * kCanonicalCellHeight);
  }
}

TEST(GridGeometryTest, IdentityJudgesTheCanonicalPixels) {
  const auto payload = random_payload(3);
  const Capture capture = capture_bytes(frame_screen(payload.data(), 4));
  CellPixels mapped, canonical;
  // Any value but kNone would do: the check below then shows that a successful map clears it.
  FrameEdge cut = FrameEdge::kTop;
  ASSERT_TRUE(geometry_cell_pixels(capture_view(capture.data() + 54),
                                   GridGeometry{}, mapped, cut));
  EXPECT_EQ(cut, FrameEdge::kNone);
  ASSERT_TRUE(capture_cell_pixels(capture.data() + 54, 0, 0, canonical));
  // These are arrays of pointers, so equality means the same addresses in the buffer, not merely
  // the same colours.
  EXPECT_EQ(mapped, canonical);
  // Whole-pixel offsets are the moved grid's.
  ASSERT_TRUE(geometry_cell_pixels(capture_view(capture.data() + 54),
                                   GridGeometry{1, -7, 1, 5}, mapped, cut));
  // For a canonical column x the map gives floor(x + 0.5 - 7) = x - 7, which is what dx = -7
  // gives; dy = 5 works likewise.
  ASSERT_TRUE(capture_cell_pixels(capture.data() + 54, -7, 5, canonical));
  EXPECT_EQ(mapped, canonical);
}

TEST(GridGeometryTest, GridOutsideTheFrameNamesTheEdge) {
  const auto payload = random_payload(3);
  const Capture capture = capture_bytes(frame_screen(payload.data(), 4));
  // The sampled columns run from about 95 to 586, the rows from about 73 to 398. An offset of -96
  // takes the first centre from 95.5 to -0.5, which floors to -1; 55 takes the last column to
  // about 641. A scale alone can do it too: 586.5 * 1.1 is about 645.
  const struct {
    GridGeometry geometry;
    FrameEdge cut;
  } cases[] = {
      {{1, -96, 1, 0}, FrameEdge::kLeft},
      {{1, 55, 1, 0}, FrameEdge::kRight},
      {{1.1, 0, 1, 0}, FrameEdge::kRight},
      {{1, 0, 1, -74}, FrameEdge::kTop},
      {{1, 0, 1, 83}, FrameEdge::kBottom},
      {{1, 0, 1.25, 0}, FrameEdge::kBottom},
  };
  for (const auto& c : cases) {
    CellPixels cells;
    FrameEdge cut = FrameEdge::kNone;
    EXPECT_FALSE(geometry_cell_pixels(capture_view(capture.data() + 54),
                                      c.geometry, cells, cut));
    EXPECT_EQ(cut, c.cut) << c.geometry.bx << " " << c.geometry.by;
    // Frame number 0 accepts whatever number the frame holds, so it is the mapping that must
    // refuse.
    EXPECT_FALSE(decodes_at(capture_view(capture.data() + 54), c.geometry, 0));
    MappedGrid mapped;
    FrameEdge mapped_cut = FrameEdge::kNone;
    EXPECT_FALSE(map_grid(c.geometry, 640, 480, mapped, mapped_cut));
    EXPECT_EQ(mapped_cut, c.cut);
    // Judged there, the judgement is left as it was.
    FrameJudgement j;
    j.invalid_cells = 77;
    FrameEdge judged_cut = FrameEdge::kNone;
    EXPECT_FALSE(judge_at(capture_view(capture.data() + 54), c.geometry, cells,
                          j, judged_cut));
    EXPECT_EQ(judged_cut, c.cut);
    EXPECT_EQ(j.invalid_cells, 77);
  }
  // Inside, the map is the pixel under each cell's mapped centre.
  MappedGrid mapped;
  FrameEdge cut = FrameEdge::kNone;
  // A canonical column 95 goes to 1.02 * 95.5 - 3 = 94.41, so 94, and a row 73 to 0.97 * 73.5 + 5
  // = 76.295, so 76.
  const GridGeometry g = {1.02, -3, 0.97, 5};
  ASSERT_TRUE(map_grid(g, 640, 480, mapped, cut));
  EXPECT_EQ(cut, FrameEdge::kNone);
  for (std::size_t c = 0; c < kGridColumns; ++c)
    EXPECT_EQ(mapped.columns[c], mapped_column(g, kGridColumnX[c]));
  for (std::size_t r = 0; r < kGridRows; ++r)
    EXPECT_EQ(mapped.rows[r], mapped_row(g, kGridRowY[r]));
}

// decodes_at() gives judge_frame()'s verdict, on frames that decode and
// frames that fail by a bad cell or a wrong control block.
TEST(GridGeometryTest, DecodesAtAgreesWithTheJudge) {
  const auto payload = random_payload(6);
  const Screen screen = frame_screen(payload.data(), 7);
  Capture damaged = capture_bytes(screen);
  // This is sampled cell 3 * 40 + 9 = 129 at the identity. Another geometry may read a different
  // pixel for that cell, so whether the damage is seen depends on the geometry too.
  set_capture_pixel(damaged, kGridColumnX[9], kGridRowY[3], Rgb{0, 0, 200});
  // The third capture is given its control block byte by byte, with 7 in control[2], the byte
  // stored_frame() returns; the fourth is shifted by the same 3 and -2 that the second geometry
  // applies.
  const Capture captures[] = {
      capture_bytes(screen), damaged,
      capture_bytes(frame_screen(payload.data(), {0, 1, 7, 0})),
      shifted_capture_bytes(screen, 3, -2)};
  const GridGeometry geometries[] = {
      {}, {1, 3, 1, -2}, {1.01, -2, 0.99, 3}, {0.98, 8, 1.02, -6}};
  for (const Capture& capture : captures)
    for (const GridGeometry& g : geometries)
      for (std::uint8_t frame :
           {std::uint8_t{0}, std::uint8_t{7}, std::uint8_t{8}}) {
        const FrameView view = capture_view(capture.data() + 54);
        CellPixels cells;
        FrameEdge cut;
        ASSERT_TRUE(geometry_cell_pixels(view, g, cells, cut));
        FrameJudgement j;
        judge_frame(cells, j);
        // decodes_at() ends in control_decodes() while decodes_as() asks control_block_matches(),
        // so for 7 and 8 this also holds those two rules together. For 0, a stored number other
        // than 0 stands for success.
        EXPECT_EQ(decodes_at(view, g, frame),
                  frame != 0 ? j.decodes_as(frame) : j.stored_frame() != 0);
        // judge_at() judges the very same pixels.
        FrameJudgement at;
        ASSERT_TRUE(judge_at(view, g, at));
        EXPECT_EQ(at.payload, j.payload);
        EXPECT_EQ(at.control, j.control);
        EXPECT_EQ(at.invalid_cells, j.invalid_cells);
      }
}

// The rectified capture's sample pixels are the frame's judged pixels: it
// decodes exactly when the frame does, there.
TEST(GridGeometryTest, RectifiedFrameJudgesAsTheFrame) {
  const auto payload = random_payload(9);
  const Screen screen = frame_screen(payload.data(), 21);
  SimulatedFrame frame = render_screen(
      screen, 1280, 720, {293.8, 100, 755.4, 507.9}, Resampling::kBilinear);
  // The screen's 40 x 25 cells fill 755.4 x 507.9 pixels from (293.8, 100). The horizontal scale
  // is about 755.4 / 503.6 = 1.5, and the offset is what remains once the canonical left edge is
  // scaled: 293.8 - 1.5 * 89.2 = 160.
  const GridGeometry g = {
      755.4 / (40 * kCanonicalCellWidth),
      293.8 - 755.4 / (40 * kCanonicalCellWidth) * kCanonicalGridLeft,
      507.9 / (25 * kCanonicalCellHeight),
      100 - 507.9 / (25 * kCanonicalCellHeight) * kCanonicalGridTop};
  SimulatedFrame damaged = frame;
  CellPixels judged;
  FrameEdge cut;
  ASSERT_TRUE(geometry_cell_pixels(frame.view(), g, judged, cut));
  // One judged pixel of the damaged copy made red.
  const std::size_t at =
      static_cast<std::size_t>(judged[500] - frame.pixels.data());
  // Cell 500 is row 12, column 20. The copy has the same layout, so the index found in |frame|
  // fits it, and + 2 reaches the red byte.
  damaged.pixels[at + 2] = 250;
  for (const SimulatedFrame* f : {&frame, &damaged}) {
    std::vector<std::uint8_t> pixels(kCapturePixelDataBytes, 77);
    rectify_frame(f->view(), g,
                  std::span<std::uint8_t, kCapturePixelDataBytes>(
                      pixels.data(), kCapturePixelDataBytes));
    CellPixels frame_cells, rectified_cells;
    ASSERT_TRUE(geometry_cell_pixels(f->view(), g, frame_cells, cut));
    ASSERT_TRUE(capture_cell_pixels(pixels.data(), 0, 0, rectified_cells));
    for (std::size_t cell = 0; cell < kSampledCells; ++cell)
      for (std::size_t k = 0; k < 3; ++k)
        ASSERT_EQ(rectified_cells[cell][k], frame_cells[cell][k]) << cell;
    FrameJudgement a, b;
    judge_frame(frame_cells, a);
    judge_frame(rectified_cells, b);
    EXPECT_EQ(a.decodes_as(21), b.decodes_as(21));
    EXPECT_EQ(a.invalid_cells, b.invalid_cells);
    // Without this, two judgements that both fail would pass as agreement.
    EXPECT_EQ(b.decodes_as(21), f == &frame);
  }
}

// Every canonical pixel of the rectified capture is the frame pixel under
// its mapped centre, or black beyond the frame: checked pixel by pixel on a
// frame of random pixels, for grids that stretch, shrink, mirror, run off
// each edge and map many canonical rows to one frame row, on frames stored
// top-down with padded rows and bottom-up.
TEST(GridGeometryTest, RectifiedPixelsAreTheFramePixelsUnderTheirCentres) {
  struct Case {
    std::int32_t width, height;
    bool bottom_up;
    GridGeometry g;
  };
  // The mirrored case sends x = 0 to column 659 and x = 639 to column 20, so no two pixels join
  // and all 640 runs are used. With ay = 0.2, five canonical rows share a frame row. In the last
  // case the frame covers just canonical columns 43 to 56, with black on both sides.
  const Case cases[] = {
      {640, 480, true, {1, 0, 1, 0}},
      {720, 576, false, {1.125, 3.2, 1.2, -1.5}},
      {384, 272, false, {0.64, 0, 0.59, 0}},
      {1920, 1080, false, {2.5, -13, 2.25, -7}},
      {300, 200, true, {0.3, -20, 0.2, 150}},
      {700, 500, false, {-1, 660, 1, 30}},
      {100, 100, false, {7, -300, 6.5, -250}},
  };
  std::uint32_t state = 99;
  for (const Case& c : cases) {
    const std::ptrdiff_t stride = std::ptrdiff_t{c.width} * 3 + 5;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) *
                                    static_cast<std::size_t>(c.height));
    // The seed is fixed, so a failure repeats. The byte comes from bits 23 to 30 of the state,
    // because the low bits of such a generator have short periods.
    for (std::uint8_t& b : bytes)
      b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >>
                                    23);
    const FrameView view =
        c.bottom_up ? FrameView{bytes.data() + (c.height - 1) * stride, c.width,
                                c.height, -stride}
                    : FrameView{bytes.data(), c.width, c.height, stride};
    std::vector<std::uint8_t> pixels(kCapturePixelDataBytes, 77);
    rectify_frame(view, c.g,
                  std::span<std::uint8_t, kCapturePixelDataBytes>(
                      pixels.data(), kCapturePixelDataBytes));
    std::size_t black = 0, copied = 0;
    for (std::int32_t y = 0; y < kCaptureHeight; ++y)
      for (std::int32_t x = 0; x < kCaptureWidth; ++x) {
        const std::uint8_t* out =
            pixels.data() +
            static_cast<std::size_t>(kCaptureHeight - 1 - y) *
                kCaptureRowBytes +
            static_cast<std::size_t>(x) * 3;
        // Mapped afresh for each pixel, without runs or copied rows, so that those two shortcuts
        // are what is put to the test.
        const std::int32_t column = mapped_column(c.g, x);
        const std::int32_t row = mapped_row(c.g, y);
        const bool inside =
            column >= 0 && column < c.width && row >= 0 && row < c.height;
        const std::uint8_t zero[3] = {0, 0, 0};
        const std::uint8_t* in = inside ? view.pixel(column, row) : zero;
        (inside ? copied : black) += 1;
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(out[k], in[k]) << c.width << " x " << c.height << " at "
                                   << x << ", " << y << " byte " << k;
      }
    // Each case but the identity reaches beyond the frame somewhere.
    EXPECT_GT(copied, 0u) << c.width;
    // The identity, the one case 640 wide, covers its frame exactly and leaves no black.
    if (c.width != kCaptureWidth) {
      EXPECT_GT(black, 0u) << c.width;
    }
  }
}

TEST(GridGeometryTest, RectifyingPaintsBlackOutsideTheFrame) {
  const auto payload = random_payload(2);
  const SimulatedFrame frame =
      render_screen(frame_screen(payload.data(), 2), 384, 272,
                    {32, 36, 320, 200}, Resampling::kNearest);
  std::vector<std::uint8_t> pixels(kCapturePixelDataBytes, 77);
  // Canonical columns from 600 on, rows from 460 on fall beyond the frame.
  const GridGeometry g = {0.64, 0, 0.59, 0};
  rectify_frame(frame.view(), g,
                std::span<std::uint8_t, kCapturePixelDataBytes>(
                    pixels.data(), kCapturePixelDataBytes));
  const auto pixel = [&](int x, int y) {
    return pixels.data() +
           static_cast<std::size_t>(kCaptureHeight - 1 - y) * kCaptureRowBytes +
           static_cast<std::size_t>(x) * 3;
  };
  // Column 639 maps to 0.64 * 639.5 = 409.28, past the frame's 384 columns; row 479, tested next,
  // to 0.59 * 479.5 = 282.9, past its 272 rows.
  const std::uint8_t* outside = pixel(639, 10);
  EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
  const std::uint8_t* below = pixel(10, 479);
  EXPECT_EQ(below[0] | below[1] | below[2], 0);
  // Inside, the nearest frame pixel, colour unchanged.
  const std::uint8_t* inside = pixel(100, 100);
  // 0.64 * 100.5 = 64.32 and 0.59 * 100.5 = 59.295, hence pixel (64, 59).
  const std::uint8_t* source = frame.view().pixel(64, 59);
  EXPECT_EQ(inside[0], source[0]);
  EXPECT_EQ(inside[1], source[1]);
  EXPECT_EQ(inside[2], source[2]);
}

// A grid lies inside a picture when every row and column of its cells
// does, to within a quarter of a cell.
TEST(GridGeometryTest, AGridInsideThePictureHasAllItsCellsThere) {
  const double cell_w = kCanonicalCellWidth, cell_h = kCanonicalCellHeight;
  const double left = kCanonicalGridLeft, top = kCanonicalGridTop;
  const double right = 640 - (left + kGridColumns * cell_w);
  const double bottom = 480 - (top + kGridRows * cell_h);
  EXPECT_TRUE(grid_inside(GridGeometry{}, 640, 480));
  // Each case moves the grid along one axis past one edge, so a single comparison in grid_inside()
  // decides it. A cell is about 12.6 pixels wide: 0.2 of it is 2.5, within the slack of 3.1, and
  // 0.3 is 3.8, beyond it.
  const struct {
    double dx, dy;
    bool inside;
  } cases[] = {
      {-left - 0.2 * cell_w, 0, true},  {-left - 0.3 * cell_w, 0, false},
      {right + 0.2 * cell_w, 0, true},  {right + 0.3 * cell_w, 0, false},
      {0, -top - 0.2 * cell_h, true},   {0, -top - 0.3 * cell_h, false},
      {0, bottom + 0.2 * cell_h, true}, {0, bottom + 0.3 * cell_h, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(grid_inside(GridGeometry{1, c.dx, 1, c.dy}, 640, 480), c.inside)
        << c.dx << ", " << c.dy;
}

}  // namespace
