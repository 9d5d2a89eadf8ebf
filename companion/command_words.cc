#include "companion/command_words.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

std::string posix_quote(const std::string& text) {
  std::string word = "'";
  for (const char c : text)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// In double quotes as CommandLineToArgvW and the C runtime read them: a run
// of backslashes is doubled where a quote follows it, each quote escaped.
std::string runtime_quote(const std::string& text) {
  std::string word = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      word.append(2 * backslashes + 1, '\\');
    } else {
      word.append(backslashes, '\\');
    }
    backslashes = 0;
    word += c;
  }
  word.append(2 * backslashes, '\\');
  return word + "\"";
}

// Characters that cmd reads inside double quotes too: a quote ends them,
// % expands variables. (! does too, but only where delayed expansion was
// turned on, which it is not by default.)
constexpr std::string_view kCmdReadsInQuotes = "\"%";
// Everything cmd reads outside quotes, each escaped by a ^ before it.
constexpr std::string_view kCmdSpecial = "()%!^\"<>&|";

std::string cmd_quote(const std::string& text) {
  const std::string word = runtime_quote(text);
  if (text.find_first_of(kCmdReadsInQuotes) == std::string::npos) return word;
  // With every quote escaped, cmd never sees an open quote, so each ^ it
  // meets escapes the character after it.
  std::string escaped;
  for (const char c : word) {
    if (kCmdSpecial.find(c) != std::string_view::npos) escaped += '^';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string shell_quote(const std::string& text, CommandShell shell) {
  return shell == CommandShell::kCmd ? cmd_quote(text) : posix_quote(text);
}

std::string shell_word(const std::string& text, CommandShell shell) {
  const std::string_view plain_marks =
      shell == CommandShell::kCmd ? "_./@+=:,-\\" : "_./@%+=:,-";
  bool plain = !text.empty();
  for (const char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        plain_marks.find(c) == std::string_view::npos)
      plain = false;
  return plain ? text : shell_quote(text, shell);
}

bool asks_for_help_windows_way(int argc, const char* const* argv,
                               CommandShell shell) {
  if (shell != CommandShell::kCmd) return false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "/?") == 0) return true;
  return false;
}
