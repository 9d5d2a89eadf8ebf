#include "pick/pick_report.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ProgressLineTest, CountsShotsAndFramesFoundFromOneOn) {
  EXPECT_EQ(progress_line(812, 1500, 27), "812/1500 shots, frames 1-27 found");
  EXPECT_EQ(progress_line(3, 9, 1), "3/9 shots, frame 1 found");
  EXPECT_EQ(progress_line(0, 9, 0), "0/9 shots, no frame found from 1 on yet");
}

// A series not written says why, then what became of the old one: nothing
// was done when another run holds it, the old series stands with -f, and
// without -f there was none.
TEST(NotWrittenTest, SaysWhyAndWhatBecameOfTheOldSeries) {
  struct Case {
    bool in_use;
    bool force;
    std::string says;
  };
  const Case cases[] = {
      {true, true, "scantape-pick: why\\x07; nothing written\n"},
      {false, true,
       "scantape-pick: why\\x07; the old series is kept as it was\n"},
      {false, false, "scantape-pick: why\\x07; no series file left\n"},
  };
  for (const Case& c : cases) {
    SeriesWritten written;
    written.problem = "why\x07";
    written.in_use = c.in_use;
    std::ostringstream out, err;
    report_not_written(written, c.force, out, err);
    EXPECT_EQ(err.str(), c.says);
    EXPECT_EQ(out.str(), "");
  }
}

// Frames other than --frames expects: fewer are "only" so many, and a
// recording that ends on its highest frame says so first, as that may be
// why.
TEST(FramesExpectedTest, FewerOrMoreFramesThanExpected) {
  struct Case {
    std::uint8_t highest;
    unsigned expected;
    bool cut_short;
    std::string says;
  };
  const std::string cut = "scantape-pick: " + cut_short_line(3) + "\n";
  const Case cases[] = {
      {3, 5, false,
       "scantape-pick: only 3 frames seen, 5 expected (--frames): nothing "
       "written\n"},
      {3, 5, true,
       cut + "scantape-pick: only 3 frames seen, 5 expected (--frames): "
             "nothing written\n"},
      {3, 2, true,
       "scantape-pick: 3 frames seen, 2 expected (--frames): nothing "
       "written\n"},
      {1, 4, false,
       "scantape-pick: only 1 frame seen, 4 expected (--frames): nothing "
       "written\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    report_frames_expected(c.highest, c.expected, c.cut_short, out, err);
    EXPECT_EQ(err.str(), c.says);
  }
}

}  // namespace
