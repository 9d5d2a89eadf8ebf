/*
 * Runs parse_video_range() over one table of option pairs, taken and refused, and checks the flag
 * first, then either the times or the reason.
 */
#include "check/video_range.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

struct RangeCase {
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool ok;
  std::int64_t from_ms;
  std::int64_t to_ms;
  // Only the start of the expected reason, so that the time parser's own explanation can change
  // freely.
  const char* reason;
};

TEST(VideoCheck, ReadsTheTimeRangeAndRefusesWhatIsNoRange) {
  constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
  const RangeCase cases[] = {
      {std::nullopt, std::nullopt, true, 0, kEnd, ""},
      {"41.2", std::nullopt, true, 41200, kEnd, ""},
      {std::nullopt, "01:05", true, 0, 65000, ""},
      {"1:02:03.5", "2:00:00", true, 3723500, 7200000, ""},
      {"7", "7.000", true, 7000, 7000, ""},
      {"00:59.999", "60", true, 59999, 60000, ""},
      {"1:75", std::nullopt, false, 0, 0, "--from: \"1:75\" is not a time: "},
      {std::nullopt, "soon", false, 0, 0, "--to: \"soon\" is not a time: "},
      {std::nullopt, "", false, 0, 0, "--to: \"\" is not a time: "},
      {"-1", std::nullopt, false, 0, 0, "--from: \"-1\" is not a time: "},
      {"50", "40", false, 0, 0, "--from 50 is after --to 40"},
      {"00:01.001", "1", false, 0, 0, "--from 00:01.001 is after --to 1"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.from.value_or("(none)") + " to " + c.to.value_or("(none)"));
    const VideoTimeRange range = parse_video_range(c.from, c.to);
    EXPECT_EQ(range.ok, c.ok);
    // Times are compared for accepted ranges only: a refused one may keep those already read, as
    // "50" and "40" leave 50000 and 40000.
    if (c.ok) {
      EXPECT_EQ(range.from_ms, c.from_ms);
      EXPECT_EQ(range.to_ms, c.to_ms);
      EXPECT_EQ(range.reason, "");
    } else {
      // Searching backwards from position 0 can match only there, which makes this a prefix test.
      EXPECT_EQ(range.reason.rfind(c.reason, 0), 0u) << range.reason;
    }
  }
}

}  // namespace
