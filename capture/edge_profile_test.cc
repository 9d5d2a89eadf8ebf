#include "capture/edge_profile.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/random_bytes.h"

namespace {

// The edge profiles come out the same, number for number, as taken pixel
// by pixel: on noise, on full-strength stripes whose sums outgrow 16 bits
// over the rows, on widths that leave bytes past the vector steps, and on
// rows stored bottom-up.
TEST(EdgeProfileTest, EdgeProfilesEqualThoseTakenPixelByPixel) {
  struct Picture {
    const char* name;
    int width, height;
    bool stripes;
    bool bottom_up;
  };
  const Picture pictures[] = {
      {"noise 1920 x 1080", 1920, 1080, false, false},
      {"stripes 1283 x 2160", 1283, 2160, true, false},
      {"stripes 3840 x 2160, bottom-up", 3840, 2160, true, true},
      {"noise 641 x 479, bottom-up", 641, 479, false, true},
      {"noise 7 x 5", 7, 5, false, false},
      {"noise 1 x 1", 1, 1, false, false},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    const auto row = static_cast<std::size_t>(p.width) * 3;
    std::vector<std::uint8_t> bytes =
        random_bytes(row * static_cast<std::size_t>(p.height), 3);
    if (p.stripes)
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i / 3 + i / row) % 2 == 0 ? 0 : 255;
    FrameView view{bytes.data(), p.width, p.height,
                   static_cast<std::ptrdiff_t>(row)};
    if (p.bottom_up) {
      view.top_row =
          bytes.data() + row * static_cast<std::size_t>(p.height - 1);
      view.row_stride = -view.row_stride;
    }
    std::vector<double> columns, rows, plain_columns, plain_rows;
    edge_profiles(view, columns, rows);
    edge_profiles_per_pixel(view, plain_columns, plain_rows);
    EXPECT_EQ(plain_columns, columns);
    EXPECT_EQ(plain_rows, rows);
    ASSERT_EQ(static_cast<std::size_t>(p.width), columns.size());
    ASSERT_EQ(static_cast<std::size_t>(p.height), rows.size());
    if (p.stripes) {
      // Every row summed sees full-strength green edges at every column.
      const double summed_rows = std::ceil(p.height / double(p.height / 300));
      EXPECT_EQ(255 * summed_rows, columns[1]);
    }
  }
}

}  // namespace
