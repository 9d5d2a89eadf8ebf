#ifndef SCANTAPE_TESTS_SUPPORT_WINDOWS_CONSOLE_H_
#define SCANTAPE_TESTS_SUPPORT_WINDOWS_CONSOLE_H_

// An end-to-end suite is built twice: against the native program, and, with
// SCANTAPE_WINDOWS_CONSOLE defined, against its Windows build run under wine.
// These hooks are all that tells the two apart.

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

#ifdef SCANTAPE_WINDOWS_CONSOLE
inline constexpr bool kWindowsConsole = true;
#else
inline constexpr bool kWindowsConsole = false;
#endif

// A Windows console program ends every line with CR LF. Turns each CR LF of
// |text| into LF; false, with |text| left as it was, when a line ends in a
// bare LF or a CR stands anywhere but before an LF.
inline bool crlf_lines_to_lf(std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 == text.size() || text[i + 1] != '\n') return false;
      continue;
    }
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    plain += text[i];
  }
  text = plain;
  return true;
}

// Called on every result of a run: in the Windows suites, accepts CR LF line
// ends on standard output and standard error, and only those, and leaves the
// LF text that the tests compare against. Elsewhere the output stays as it
// is, so a native program that prints CR fails its comparisons.
inline void accept_console_line_ends(ChildResult& result) {
  if (!kWindowsConsole) return;
  EXPECT_TRUE(crlf_lines_to_lf(result.out))
      << "standard output has a line not ended by CR LF:\n"
      << result.out;
  EXPECT_TRUE(crlf_lines_to_lf(result.err))
      << "standard error has a line not ended by CR LF:\n"
      << result.err;
  // The transcript mixes the program's output with the answers the runner
  // typed, which end in LF.
  std::string plain;
  for (std::size_t i = 0; i < result.transcript.size(); ++i) {
    const bool crlf = result.transcript[i] == '\r' &&
                      i + 1 < result.transcript.size() &&
                      result.transcript[i + 1] == '\n';
    if (!crlf) plain += result.transcript[i];
  }
  result.transcript = plain;
}

// A Windows program joins a folder and a file name with a backslash, as its
// users expect, where the tests name files with a slash. In the Windows
// suites only, reads every backslash the run printed as a slash.
inline void accept_windows_separators(ChildResult& result) {
  if (!kWindowsConsole) return;
  for (std::string* text : {&result.out, &result.err, &result.transcript})
    for (char& c : *text)
      if (c == '\\') c = '/';
}

// A test that cannot work against a Windows build under wine, and why.
struct WindowsSkip {
  const char* test;    // the test's name, without a /N parameter suffix
  const char* reason;  // printed with the skip
};

// Called from a fixture's SetUp: in the Windows suites, skips the running
// test, printing its reason, when its name is in |skips|.
template <std::size_t N>
void skip_listed_on_windows(const WindowsSkip (&skips)[N]) {
  if (!kWindowsConsole) return;
  std::string name =
      testing::UnitTest::GetInstance()->current_test_info()->name();
  name = name.substr(0, name.find('/'));
  for (const WindowsSkip& skip : skips) {
    if (name == skip.test)
      GTEST_SKIP() << "not run under wine: " << skip.reason;
  }
}

#endif  // SCANTAPE_TESTS_SUPPORT_WINDOWS_CONSOLE_H_
