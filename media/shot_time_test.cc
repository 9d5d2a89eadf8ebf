/*
 * Checks the conversion between milliseconds and shot time text in both directions. Tables of
 * cases drive the formatting, reading and refusal tests, and one more test passes formatted times
 * back through the parser, so the two sides cannot drift apart. The tests share no state and can
 * run in any order.
 */
#include "media/shot_time.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

struct FormatCase {
  std::int64_t ms;
  const char* colons;
  const char* dashes;
};

TEST(ShotTime, FormatsHoursMinutesSecondsAndMilliseconds) {
  // 59999 and 60000 sit on either side of the carry into minutes. 3723004 is 3600000 + 120000 +
  // 3000 + 4, a different digit in each field, so swapped fields would show.
  const FormatCase cases[] = {
      {0, "00:00:00.000", "00-00-00.000"},
      {41200, "00:00:41.200", "00-00-41.200"},
      {59999, "00:00:59.999", "00-00-59.999"},
      {60000, "00:01:00.000", "00-01-00.000"},
      {3723004, "01:02:03.004", "01-02-03.004"},
      {(99 * 3600 + 59 * 60 + 59) * 1000LL + 999, "99:59:59.999",
       "99-59-59.999"},
      {100 * 3600 * 1000LL, "100:00:00.000", "100-00-00.000"},
      {-40, "-00:00:00.040", "-00-00-00.040"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(shot_time_text(c.ms), c.colons) << c.ms;
    EXPECT_EQ(shot_time_file_text(c.ms), c.dashes) << c.ms;
  }
}

struct ParseCase {
  const char* text;
  std::int64_t ms;
};

TEST(ShotTime, ReadsSecondsAndTheColonForm) {
  // Decimals are a fraction, not a count: ".2" is 200 ms. The leading field may pass 59, so
  // "90:00" is 90 * 60000 = 5400000.
  const ParseCase cases[] = {
      {"0", 0},
      {"41.2", 41200},
      {"41.25", 41250},
      {"41.257", 41257},
      {"7", 7000},
      {"75", 75000},
      {"3600.5", 3600500},
      {"00:41.200", 41200},
      {"1:05", 65000},
      {"90:00", 5400000},
      {"1:02:03.5", 3723500},
      {"01:02:03.004", 3723004},
      {"00:00:00", 0},
      {"100:00:00", 360000000},
  };
  for (const ParseCase& c : cases) {
    const ShotTimeParse parse = parse_shot_time(c.text);
    EXPECT_TRUE(parse.ok) << c.text << ": " << parse.reason;
    EXPECT_EQ(parse.ms, c.ms) << c.text;
  }
}

TEST(ShotTime, ReadsBackWhatItFormats) {
  // No negative times here: they format with a leading '-', which the parser refuses.
  for (std::int64_t ms : {0LL, 1LL, 999LL, 61001LL, 3723004LL, 86399999LL}) {
    const ShotTimeParse parse = parse_shot_time(shot_time_text(ms));
    ASSERT_TRUE(parse.ok) << parse.reason;
    EXPECT_EQ(parse.ms, ms);
  }
}

struct RefusalCase {
  const char* text;
  const char* reason;
};

TEST(ShotTime, RefusesAnythingElseWithAReason) {
  const char* const forms =
      "use seconds (41.2) or [HH:]MM:SS[.mmm] (00:41.200)";
  // Malformed text gets the general reason; text of the right shape that breaks a limit gets its
  // own. Ten digits already count as malformed.
  const RefusalCase cases[] = {
      {"", forms},
      {"-1", forms},
      {"+1", forms},
      {" 1", forms},
      {"1 ", forms},
      {"1e3", forms},
      {"inf", forms},
      {"1.", forms},
      {".5", forms},
      {"1.2.3", forms},
      {"1:2", forms},
      {"1:020", forms},
      {":30", forms},
      {"1::30", forms},
      {"1:00:00:00", forms},
      {"0x10", forms},
      {"1234567890", forms},
      {"1.2345", "at most 3 decimals, a millisecond"},
      {"1:60", "the seconds must be below 60"},
      {"00:99.5", "the seconds must be below 60"},
      {"1:60:00", "the minutes must be below 60"},
  };
  for (const RefusalCase& c : cases) {
    const ShotTimeParse parse = parse_shot_time(c.text);
    EXPECT_FALSE(parse.ok) << c.text;
    EXPECT_EQ(parse.reason,
              "\"" + std::string(c.text) + "\" is not a time: " + c.reason);
  }
}

}  // namespace
