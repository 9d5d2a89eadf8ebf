#include "pick/bmp_grid.h"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companion/grid_text.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

// The sender's screen at |placement| in a |width| x |height| frame, and the
// geometry whose cells cover it.
SimulatedFrame screen_frame(int width, int height,
                            const ScreenPlacement& placement,
                            GridGeometry& geometry) {
  const std::vector<std::uint8_t> payload = random_bytes(120, 7);
  geometry = rectangle_geometry(
      {placement.left, placement.top, placement.width, placement.height});
  return render_screen(frame_screen(payload.data(), 5), width, height,
                       placement, Resampling::kNearest);
}

// Every layout gives the cells the whole frame gives, reading only the
// grid's rows, and the whole frame as it was painted.
TEST(BmpGridTest, EveryLayoutGivesTheFramesOwnCells) {
  struct Case {
    int width, height;
    BmpStyle style;
  };
  const Case cases[] = {
      {720, 576, {24, false, false}}, {721, 577, {24, true, false}},
      {768, 576, {32, false, false}}, {1280, 720, {32, true, true}},
      {643, 480, {24, false, false}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.width) + "x" +
                              std::to_string(c.height) + " " +
                              std::to_string(c.style.bits);
    const ScreenPlacement placement{c.width * 0.1, c.height * 0.12,
                                    c.width * 0.8, c.height * 0.75};
    GridGeometry geometry;
    const SimulatedFrame frame =
        screen_frame(c.width, c.height, placement, geometry);
    const std::string name = dir.file("shot.bmp");
    ASSERT_TRUE(write_file(name, bmp_file(frame, c.style)));

    const BmpProbe probe = probe_bmp(name);
    ASSERT_TRUE(probe.opened) << label;
    ASSERT_EQ(probe.kind, BmpHeaderKind::kPlain) << label;
    EXPECT_TRUE(probe.whole) << label;
    EXPECT_EQ(probe.layout.width, c.width) << label;
    EXPECT_EQ(probe.layout.height, c.height) << label;
    EXPECT_EQ(probe.layout.top_down, c.style.top_down) << label;

    CellPixels expected, got;
    FrameEdge cut;
    ASSERT_TRUE(geometry_cell_pixels(frame.view(), geometry, expected, cut));
    BmpGridRows rows;
    std::string reason;
    ASSERT_TRUE(bmp_grid_cells(name, geometry, rows, got, reason))
        << label << ": " << reason;
    EXPECT_LT(rows.size(), frame.pixels.size() / 8) << label;
    for (std::size_t cell = 0; cell < kSampledCells; ++cell)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(got[cell][k], expected[cell][k]) << label << " cell " << cell;

    Frame whole;
    ASSERT_TRUE(read_plain_bmp(name, whole, reason)) << label << ": " << reason;
    EXPECT_EQ(whole.width, c.width);
    EXPECT_EQ(whole.height, c.height);
    EXPECT_EQ(whole.bgr, frame.pixels) << label;
  }
}

TEST(BmpGridTest, AFileCutShortOrAGridOutsideIsNeverJudged) {
  ScratchDir dir;
  GridGeometry geometry;
  const SimulatedFrame frame =
      screen_frame(720, 576, {40, 50, 640, 480}, geometry);
  std::vector<std::uint8_t> bytes = bmp_file(frame, BmpStyle{});
  const std::size_t whole = bytes.size();
  bytes.pop_back();
  const std::string name = dir.file("cut.bmp");
  ASSERT_TRUE(write_file(name, bytes));
  BmpGridRows rows;
  CellPixels cells;
  std::string reason;
  EXPECT_FALSE(bmp_grid_cells(name, geometry, rows, cells, reason));
  EXPECT_EQ(reason, "cut short: " + std::to_string(whole - 1) + " bytes of " +
                        std::to_string(whole));
  Frame read;
  EXPECT_FALSE(read_plain_bmp(name, read, reason));
  EXPECT_TRUE(read.bgr.empty());

  bytes.push_back(0);
  ASSERT_TRUE(write_file(name, bytes));
  GridGeometry off = geometry;
  off.bx += 200;
  EXPECT_FALSE(bmp_grid_cells(name, off, rows, cells, reason));
  EXPECT_EQ(reason, "grid outside the picture");
  EXPECT_TRUE(bmp_grid_cells(name, geometry, rows, cells, reason)) << reason;
}

// A frame of random pixels, so that a pixel taken from the wrong place or
// left as it was shows.
SimulatedFrame random_frame(int width, int height, std::uint32_t start) {
  SimulatedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<std::size_t>(width) *
                      static_cast<std::size_t>(height) * 3);
  std::uint32_t state = start;
  for (std::uint8_t& b : frame.pixels)
    b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 23);
  return frame;
}

// The capture's pixel data made from the file's rows alone is byte for byte
// the one made from the whole picture, for every layout and for grids that
// fit, shrink, stretch, mirror, run off each edge, map many canonical rows
// to one frame row or skip frame rows, written over a buffer of junk.
TEST(BmpGridTest, RectifiedFromTheRowsIsTheRectifiedWholePicture) {
  struct Layout {
    int width, height;
    BmpStyle style;
  };
  const Layout layouts[] = {
      {720, 576, {24, false, false}},   {721, 577, {24, true, false}},
      {720, 576, {32, false, false}},   {722, 575, {32, true, true}},
      {3840, 2160, {24, false, false}},
  };
  const GridGeometry geometries[] = {
      {0.845, 89.7, 0.835, 87.6},  // a PAL grabber's
      {1.125, 3.2, 1.2, -1.5},     // beyond the right and bottom edges
      {0.64, -30, 0.59, -20},      // beyond the left and top edges
      {-1, 660, 1, 30},            // mirrored
      {1, 0, -1, 500},             // upside down
      {0.3, 10, 0.2, 150},         // many canonical rows to one frame row
      {6, 10, 4.5, 30},            // frame rows skipped, runs far apart
      {1, 5000, 1, 5000},          // wholly outside: black
  };
  ScratchDir dir;
  std::uint32_t variant = 5;
  for (const Layout& l : layouts) {
    const SimulatedFrame frame = random_frame(l.width, l.height, ++variant);
    const std::string name = dir.file("shot.bmp");
    ASSERT_TRUE(write_file(name, bmp_file(frame, l.style)));
    for (const GridGeometry& g : geometries) {
      const std::string label =
          std::to_string(l.width) + "x" + std::to_string(l.height) + " " +
          std::to_string(l.style.bits) + (l.style.top_down ? " top-down" : "") +
          " at " + std::to_string(g.ax) + ", " + std::to_string(g.ay);
      std::vector<std::uint8_t> expected(kCapturePixelDataBytes, 0x5A);
      rectify_frame(frame.view(), g,
                    std::span<std::uint8_t, kCapturePixelDataBytes>(
                        expected.data(), kCapturePixelDataBytes));
      std::vector<std::uint8_t> got(kCapturePixelDataBytes, 0xA5);
      std::string reason;
      ASSERT_TRUE(
          rectify_plain_bmp(name, g,
                            std::span<std::uint8_t, kCapturePixelDataBytes>(
                                got.data(), kCapturePixelDataBytes),
                            reason))
          << label << ": " << reason;
      ASSERT_TRUE(got == expected) << label;
    }
  }
}

// A file cut short is refused before any byte is made, as a whole picture
// is; one that cannot be opened says why.
TEST(BmpGridTest, RectifyingRefusesAFileCutShort) {
  ScratchDir dir;
  const SimulatedFrame frame = random_frame(720, 576, 3);
  std::vector<std::uint8_t> bytes = bmp_file(frame, BmpStyle{});
  const std::size_t whole = bytes.size();
  bytes.resize(whole - 1);
  const std::string name = dir.file("cut.bmp");
  ASSERT_TRUE(write_file(name, bytes));
  std::vector<std::uint8_t> pixels(kCapturePixelDataBytes, 7);
  const auto span = std::span<std::uint8_t, kCapturePixelDataBytes>(
      pixels.data(), kCapturePixelDataBytes);
  std::string reason;
  EXPECT_FALSE(
      rectify_plain_bmp(name, {0.845, 89.7, 0.835, 87.6}, span, reason));
  EXPECT_EQ(reason, "cut short: " + std::to_string(whole - 1) + " bytes of " +
                        std::to_string(whole));
  EXPECT_FALSE(rectify_plain_bmp(dir.file("none.bmp"), {}, span, reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
