/*
 * Checks the quoting of words and the "/?" help request against tables that hold the expected
 * answer for both shells. Each call names its shell instead of taking kHostShell, so both sets of
 * rules are tested on whichever system the tests run.
 */
#include "companion/command_words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(CommandWordsTest, QuotesEachWordForTheShellThatReadsIt) {
  const struct {
    std::string text;
    // The quoted and word columns differ where the text is plain for that shell: "100%" stays bare
    // for POSIX but not for cmd. For cmd, a"b & c is first written "a\"b & c" for the C runtime,
    // then each quote and the & get a ^, while the backslash gets none.
    std::string posix_quoted, posix_word, cmd_quoted, cmd_word;
  } cases[] = {
      {"a b", "'a b'", "'a b'", "\"a b\"", "\"a b\""},
      {"it's", "'it'\\''s'", "'it'\\''s'", "\"it's\"", "\"it's\""},
      {"", "''", "''", "\"\"", "\"\""},
      {"my rec.mkv", "'my rec.mkv'", "'my rec.mkv'", "\"my rec.mkv\"",
       "\"my rec.mkv\""},
      {"rec.mkv", "'rec.mkv'", "rec.mkv", "\"rec.mkv\"", "rec.mkv"},
      {"takes/rec-2_b@1.mp4", "'takes/rec-2_b@1.mp4'", "takes/rec-2_b@1.mp4",
       "\"takes/rec-2_b@1.mp4\"", "takes/rec-2_b@1.mp4"},
      {"$HOME.mkv", "'$HOME.mkv'", "'$HOME.mkv'", "\"$HOME.mkv\"",
       "\"$HOME.mkv\""},
      {"C:\\shots\\a.bmp", "'C:\\shots\\a.bmp'", "'C:\\shots\\a.bmp'",
       "\"C:\\shots\\a.bmp\"", "C:\\shots\\a.bmp"},
      // The C runtime reads a backslash run before a quote as escapes.
      {"dir\\", "'dir\\'", "'dir\\'", "\"dir\\\\\"", "dir\\"},
      // cmd's own characters stay inside the quotes.
      {"a&b|c<d>e^f(g)", "'a&b|c<d>e^f(g)'", "'a&b|c<d>e^f(g)'",
       "\"a&b|c<d>e^f(g)\"", "\"a&b|c<d>e^f(g)\""},
      // ! stays in the quotes: cmd expands it only when delayed expansion
      // was turned on.
      {"640x480!", "'640x480!'", "'640x480!'", "\"640x480!\"", "\"640x480!\""},
      // Those it reads even in quotes turn the whole word into escapes.
      {"100%", "'100%'", "100%", "^\"100^%^\"", "^\"100^%^\""},
      {"a\"b & c", "'a\"b & c'", "'a\"b & c'", "^\"a\\^\"b ^& c^\"",
       "^\"a\\^\"b ^& c^\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_quote(c.text, CommandShell::kPosix), c.posix_quoted)
        << c.text;
    EXPECT_EQ(shell_word(c.text, CommandShell::kPosix), c.posix_word) << c.text;
    EXPECT_EQ(shell_quote(c.text, CommandShell::kCmd), c.cmd_quoted) << c.text;
    EXPECT_EQ(shell_word(c.text, CommandShell::kCmd), c.cmd_word) << c.text;
  }
}

// The argument must be "/?" and no more, so "/?x" does not count, and it is found at any place
// after the program name.
TEST(CommandWordsTest, SlashQuestionMarkIsHelpOnlyForCmd) {
  const struct {
    // Each row starts with a program name, which the scan skips and which keeps back() valid in
    // the failure messages.
    std::vector<const char*> argv;
    bool cmd, posix;
  } cases[] = {
      {{"p", "/?"}, true, false},   {{"p", "a.bmp", "/?"}, true, false},
      {{"p", "/?x"}, false, false}, {{"p", "-?"}, false, false},
      {{"p"}, false, false},
  };
  for (const auto& c : cases) {
    // The scan stops at argc, so the rows need no null pointer at their end.
    const int argc = static_cast<int>(c.argv.size());
    EXPECT_EQ(
        asks_for_help_windows_way(argc, c.argv.data(), CommandShell::kCmd),
        c.cmd)
        << c.argv.back();
    EXPECT_EQ(
        asks_for_help_windows_way(argc, c.argv.data(), CommandShell::kPosix),
        c.posix)
        << c.argv.back();
  }
}

}  // namespace
