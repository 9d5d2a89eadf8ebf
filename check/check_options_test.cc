/*
 * Feeds word lists to parse_check_command and compares the returned CheckCommand with what each
 * line must mean. The parse helper builds the argument vector and passes a fixed version, so the
 * version text can be compared exactly. Accepted lines are judged by their captures or time range,
 * refused ones by kUsageError and a fragment of the fault text. The help is compared by wording,
 * in places down to its line breaks.
 */
#include "check/check_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/overlay.h"
#include "companion/version_text.h"

namespace {

CheckCommand parse(std::vector<std::string> words) {
  std::vector<const char*> argv = {"scantape-check"};
  // By reference, because the stored pointers must point into |words|, which lives until parse
  // returns; pointers into a per-iteration copy would dangle.
  for (const std::string& w : words) argv.push_back(w.c_str());
  // No null pointer ends the vector, so argc alone bounds it.
  return parse_check_command(static_cast<int>(argv.size()), argv.data(),
                             "9.8.7");
}

TEST(CheckOptionsTest, SeriesNamesTheFilesScantapeReads) {
  const CheckCommand c = parse({"--series", "shots/cap", "258", "12"});
  ASSERT_EQ(c.kind, CommandKind::kCheck);
  // Fatal on a mismatch, since the indexing below would run past a shorter list.
  ASSERT_EQ(c.captures.size(), 12u);
  // 258 pads like 2: only the low 8 bits count.
  EXPECT_EQ(c.captures[0].name, "shots/cap01.bmp");
  EXPECT_EQ(c.captures[0].expected_frame, 1);
  EXPECT_EQ(c.captures[11].name, "shots/cap12.bmp");
  // Frames count from 1, so index 11 holds frame 12.
  EXPECT_EQ(c.captures[11].expected_frame, 12);
  EXPECT_EQ(c.captures[0].overlay, "");
  EXPECT_EQ(parse({"--series", "c", "0", "0"}).captures.size(), 0u);
}

TEST(CheckOptionsTest, LooseCapturesKeepTheirNamesAndOverlayPaths) {
  const CheckCommand c =
      parse({"--overlay", "out", "a/cap007.bmp", "shot.png"});
  ASSERT_EQ(c.kind, CommandKind::kCheck);
  ASSERT_EQ(c.captures.size(), 2u);
  EXPECT_EQ(c.captures[0].name, "a/cap007.bmp");
  EXPECT_EQ(c.captures[0].expected_frame, 0);
  EXPECT_EQ(c.captures[0].overlay, "out/cap007.png");
  // Only ".bmp" is dropped before ".png" is added, so shot.png becomes shot.png.png.
  EXPECT_EQ(c.captures[1].overlay, "out/shot.png.png");
  const CheckCommand one = parse({"--frame", "42", "x.bmp"});
  ASSERT_EQ(one.kind, CommandKind::kCheck);
  EXPECT_EQ(one.captures[0].expected_frame, 42);
  // After "--" a word with a leading dash is an operand, not an option.
  EXPECT_EQ(parse({"--", "-odd.bmp"}).captures[0].name, "-odd.bmp");
}

TEST(CheckOptionsTest, HelpAndVersion) {
  const CheckCommand help = parse({"--help"});
  EXPECT_EQ(help.kind, CommandKind::kHelp);
  EXPECT_NE(help.text.find("--series"), std::string::npos);
  EXPECT_NE(help.text.find("never sampled"), std::string::npos);
  const CheckCommand version = parse({"--version"});
  EXPECT_EQ(version.kind, CommandKind::kVersion);
  EXPECT_EQ(version.text,
            std::string("scantape-check 9.8.7\n") + kCopyrightLines);
}

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

// The help reads as one text: one usage (two synopsis forms), options in
// the family's style, the true overlay scale, exit statuses, the manual.
TEST(CheckOptionsTest, HelpTellsOnlyWhatIsTrueInTheFamilyStyle) {
  const std::string help = parse({"--help"}).text;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(help.rfind("Usage: scantape-check [--overlay DIR] [--frame N] "
                       "CAPTURE...\n  or:  scantape-check [--overlay DIR] "
                       "--series PREFIX DIGITS COUNT\n",
                       0),
            0u)
      << help;
  EXPECT_EQ(count_of(help, "Usage:"), 1u) << help;
  EXPECT_EQ(count_of(help, "[OPTIONS]"), 0u) << help;
  EXPECT_EQ(count_of(help, " x 3"), 0u) << help;
  // Taken from the constant so that the help must follow it. A scale starting with 3 would clash
  // with the " x 3" check above.
  const std::string scale = std::to_string(kOverlayScale);
  EXPECT_NE(help.find("pixel becomes a " + scale + " x " + scale + " block"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("\nOptions:\n"), std::string::npos);
  EXPECT_NE(help.find("  -h, --help          print this help and exit\n"),
            std::string::npos);
  EXPECT_NE(help.find("      --version       print the version and exit\n"),
            std::string::npos);
  EXPECT_NE(help.find("\nExit status: 0 when"), std::string::npos);
  // The line break is part of the match, so rewrapping this sentence in the help fails the test.
  EXPECT_NE(help.find("an overlay cannot be\nwritten"), std::string::npos);
  // Takes what follows the last newline; a help text ending in a newline would leave this empty
  // and fail.
  EXPECT_EQ(help.substr(help.rfind('\n') + 1),
            "See the manual page scantape-check(1) for everything.");
}

TEST(CheckOptionsTest, RefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> words;
    std::string said;
  };
  // Each fault must contain the fragment beside it. COUNT stops at 255, the largest frame number
  // expected_frame can hold, whereas DIGITS may exceed it. In the last case both captures lose
  // their directory and would share o/cap1.png.
  const Case cases[] = {
      {{}, "no CAPTURE"},
      {{"--bogus", "a.bmp"}, "bogus"},
      {{"--series", "cap", "3"}, "series"},
      {{"--series", "cap", "3", "256"}, "at most 255"},
      {{"--series", "cap", "x", "2"}, "DIGITS"},
      {{"--series", "cap", "3", "2", "a.bmp"}, "--series"},
      {{"a.bmp", "--series", "cap", "3", "2"}, "no CAPTURE"},
      {{"--series", "cap", "3", "2", "--frame", "2"}, "--frame"},
      {{"--frame", "0", "a.bmp"}, "1 to 255"},
      {{"--frame", "256", "a.bmp"}, "1 to 255"},
      {{"--frame", "0x1", "a.bmp"}, "1 to 255"},
      {{"--frame", "2", "a.bmp", "b.bmp"}, "exactly one"},
      {{"--overlay", "o", "a/cap1.bmp", "b/cap1.bmp"}, "o/cap1.png"},
  };
  for (const Case& c : cases) {
    const CheckCommand command = parse(c.words);
    EXPECT_EQ(command.kind, CommandKind::kUsageError) << c.said;
    EXPECT_NE(command.text.find(c.said), std::string::npos)
        << command.text << " / " << c.said;
  }
}

}  // namespace

namespace {

// --from and --to are read as a span of presentation times, both ends
// included; a TIME that is no time is a usage error naming it.
TEST(CheckOptionsTest, FromAndToAreReadAsASpanOfTimes) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    std::int64_t from_ms;
    std::int64_t to_ms;
    const char* named;  // in the fault, when not ok
  };
  // The end expected when --to is absent, read from a default range so the test follows that
  // default.
  const std::int64_t end = VideoTimeRange{}.to_ms;
  // 01:02:03.5 is 3600 + 120 + 3.5 seconds, or 3723500 ms. Equal ends are accepted as a span of
  // one instant, while an end before its start is refused by naming the end.
  const Case cases[] = {
      {{"--from", "41.2", "r.mkv"}, true, 41200, end, ""},
      {{"--to", "01:02:03.5", "r.mkv"}, true, 0, 3723500, ""},
      {{"--from", "1:05", "--to", "1:05", "r.mkv"}, true, 65000, 65000, ""},
      {{"--from", "1:60", "r.mkv"}, false, 0, 0, "1:60"},
      {{"--to", "later", "r.mkv"}, false, 0, 0, "later"},
      {{"--from", "-1", "r.mkv"}, false, 0, 0, "-1"},
      {{"--from", "3", "--to", "2.5", "r.mkv"}, false, 0, 0, "2.5"},
      {{"--from", "1", "--series", "s", "3", "2"}, false, 0, 0, "--series"},
      {{"--to", "1", "--frame", "4", "r.bmp"}, false, 0, 0, "--frame"},
  };
  for (const Case& c : cases) {
    // Names the case by its second word, so each list needs at least two.
    SCOPED_TRACE(c.words[1]);
    const CheckCommand command = parse(c.words);
    if (!c.ok) {
      EXPECT_EQ(command.kind, CommandKind::kUsageError);
      EXPECT_NE(command.text.find(c.named), std::string::npos) << command.text;
      // A refused line has no span to compare; its from_ms and to_ms are mere fillers.
      continue;
    }
    ASSERT_EQ(command.kind, CommandKind::kCheck) << command.text;
    EXPECT_TRUE(command.range.ok);
    EXPECT_EQ(command.range.from_ms, c.from_ms);
    EXPECT_EQ(command.range.to_ms, c.to_ms);
  }
}

// The help names the recording form in its usage lines and its options.
TEST(CheckOptionsTest, HelpShowsTheRecordingForm) {
  EXPECT_NE(usage_text().find("  or:  scantape-check [--from TIME] [--to "
                              "TIME] [--overlay DIR] [--rectify DIR] "
                              "VIDEO...\n"),
            std::string::npos);
  const CheckCommand help = parse({"--help"});
  for (const char* part :
       {"--from TIME", "--to TIME", "[HH:]MM:SS[.mmm]", "NAME@HH-MM-SS.mmm"})
    EXPECT_NE(help.text.find(part), std::string::npos) << part;
}

}  // namespace
