/*
 * Runs crlf_lines_to_lf over a table of texts and checks both its verdict and the string it
 * leaves, which a refusal must not change.
 */
#include "tests/support/windows_console.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct LineEndCase {
  std::string text;
  bool accepted;
  std::string plain;  // the text afterwards
};

TEST(CrlfLinesToLf, AcceptsOnlyCrLfLineEnds) {
  // Text with no line end, such as a prompt, passes; "double\r\r\n" fails at its first CR, because
  // another CR follows it.
  const LineEndCase cases[] = {
      {"", true, ""},
      {"Prefix name: ", true, "Prefix name: "},
      {"one\r\ntwo\r\n", true, "one\ntwo\n"},
      {"\r\n\r\n", true, "\n\n"},
      {"prompt: Recognition OK\r\nK7 file name: ", true,
       "prompt: Recognition OK\nK7 file name: "},
      {"one\ntwo\r\n", false, "one\ntwo\r\n"},
      {"one\r\ntwo\n", false, "one\r\ntwo\n"},
      {"\n", false, "\n"},
      {"bare\rcarriage return\r\n", false, "bare\rcarriage return\r\n"},
      {"ends in CR\r", false, "ends in CR\r"},
      {"double\r\r\n", false, "double\r\r\n"},
  };
  for (const LineEndCase& c : cases) {
    // The conversion edits its argument in place, so each const case needs a copy.
    std::string text = c.text;
    EXPECT_EQ(crlf_lines_to_lf(text), c.accepted)
        << testing::PrintToString(c.text);
    EXPECT_EQ(text, c.plain) << testing::PrintToString(c.text);
  }
}

}  // namespace
