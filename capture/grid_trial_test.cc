#include "capture/grid_trial.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/random_bytes.h"

namespace {

using Capture = std::vector<std::uint8_t>;

// A trial decodes exactly where decodes_at() does, as the frame number it
// holds; a whole trial reads every cell as the judge does, and the frame
// reads the same there; a grid off the frame names the edge it crosses as
// geometry_cell_pixels() does.
TEST(GridTrialTest, ATrialAgreesWithTheJudge) {
  const auto payload = random_payload(6);
  const Screen screen = frame_screen(payload.data(), 7);
  Capture damaged = capture_bytes(screen);
  set_capture_pixel(damaged, kGridColumnX[9], kGridRowY[3], Rgb{0, 0, 200});
  const Capture captures[] = {capture_bytes(screen), damaged,
                              shifted_capture_bytes(screen, 3, -2)};
  const GridGeometry geometries[] = {{},
                                     {1, 3, 1, -2},
                                     {1.01, -2, 0.99, 3},
                                     {0.98, 8, 1.02, -6},
                                     {1, -100, 1, 0},
                                     {1, 0, 1, 90}};
  for (const Capture& capture : captures)
    for (const GridGeometry& g : geometries)
      for (std::uint8_t frame :
           {std::uint8_t{0}, std::uint8_t{7}, std::uint8_t{8}}) {
        const FrameView view = capture_view(capture.data() + 54);
        const Trial t = try_geometry(view, g, frame);
        EXPECT_EQ(t.decodes, decodes_at(view, g, frame));
        EXPECT_EQ(t.frame, t.decodes ? 7 : 0);
        CellPixels cells;
        FrameEdge cut = FrameEdge::kNone;
        const bool fits = geometry_cell_pixels(view, g, cells, cut);
        EXPECT_EQ(t.fits, fits);
        EXPECT_EQ(t.cut, cut);
        if (!fits) continue;
        FrameJudgement j;
        judge_frame(cells, j);
        ASSERT_TRUE(t.whole);
        EXPECT_EQ(t.invalid, j.invalid_cells);
        if (t.invalid == 0) {
          EXPECT_EQ(t.control, j.control);
        }
        EXPECT_EQ(reads_same(view, g, t.values), t.invalid == 0);
        // Given up at the first invalid cell when one is enough.
        const Trial first = try_geometry(view, g, frame, 1);
        EXPECT_EQ(first.whole, t.invalid == 0);
      }
}

}  // namespace
