#include "companion/shown_name.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ShownNameTest, EscapesEveryControlCharacterAndLeavesTheRest) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"cap001.bmp", "cap001.bmp"},
      {"a\nb.bmp", "a\\nb.bmp"},
      {"tab\there", "tab\\there"},
      {"\x1b]0;owned\x07.bmp", "\\e]0;owned\\x07.bmp"},
      {"cr\r", "cr\\r"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
#ifdef _WIN32
      // A backslash separates folders there.
      {"back\\slash", "back\\slash"},
#else
      {"back\\slash", "back\\\\slash"},
#endif
      // Bytes of UTF-8 and other high bytes are not control characters.
      {"caf\xc3\xa9.bmp", "caf\xc3\xa9.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
    const bool control = c.name.find_first_of(std::string(
                             "\n\t\r\x1b\x07\x7f\0", 7)) != std::string::npos;
    EXPECT_EQ(has_control_characters(c.name), control) << c.shown;
  }
}

// A path shows each of its names escaped as shown_name() shows a name,
// and its separators as they are: a line end in a folder's name cannot
// forge a line either.
TEST(ShownPathTest, EachNameEscapedAndTheSeparatorsKept) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"shots/cap001.bmp", "shots/cap001.bmp"},
      {"/tmp/a\nb/c\td.bmp", "/tmp/a\\nb/c\\td.bmp"},
      {"in\x7f/the\rshots/x.bmp", "in\\x7f/the\\rshots/x.bmp"},
      {"day\x1b[2J/rec.mkv@00:00:01.000", "day\\e[2J/rec.mkv@00:00:01.000"},
      {"", ""},
#ifdef _WIN32
      // The backslash separates folders: it stays one, between names each
      // escaped.
      {"shots\\a\tb.bmp", "shots\\a\\tb.bmp"},
      {"C:\\x\\\x1b.bmp", "C:\\x\\\\e.bmp"},
#else
      // A backslash is a name's own byte: doubled, as in a name.
      {"shots\\a\tb.bmp", "shots\\\\a\\tb.bmp"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(shown_path(c.path), c.shown) << c.shown;
}

// A library's message loses its line end and trailing blanks, and shows
// the rest as a name is shown.
TEST(ShownMessageTest, OneLineWithControlCharactersEscaped) {
  EXPECT_EQ(shown_message("Invalid data found\n"), "Invalid data found");
  EXPECT_EQ(shown_message("title \x1b[2J\r\n  \n"), "title \\e[2J");
  EXPECT_EQ(shown_message("a\nb\r\n"), "a\\nb");
  EXPECT_EQ(shown_message(""), "");
}

}  // namespace
