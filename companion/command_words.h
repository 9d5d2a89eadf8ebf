#ifndef SCANTAPE_COMPANION_COMMAND_WORDS_H_
#define SCANTAPE_COMPANION_COMMAND_WORDS_H_

// How the companions write the command lines they print (the ffmpeg and
// scantape-check lines a user copies) and read their own: for a POSIX
// shell, or, on Windows, for cmd.exe and the C runtime's parser of the
// program it starts.

#include <string>

// The command interpreter a printed line is written for.
enum class CommandShell { kPosix, kCmd };

#ifdef _WIN32
constexpr CommandShell kHostShell = CommandShell::kCmd;
#else
constexpr CommandShell kHostShell = CommandShell::kPosix;
#endif

// |text| as one word, always quoted. For a POSIX shell: in single quotes,
// each ' as '\''. For cmd: in double quotes, as the C runtime splits a
// command line (backslashes before a quote doubled, each " as \"); when
// |text| holds " or %, which cmd reads even inside quotes, every cmd
// special character is escaped with ^ as well, so that cmd passes the word
// as it is.
std::string shell_quote(const std::string& text,
                        CommandShell shell = kHostShell);

// |text| as one word: as it is when it holds only letters, digits and
// "_./@+=:,-" (and % for a POSIX shell, \ for cmd), else as shell_quote()
// writes it.
std::string shell_word(const std::string& text,
                       CommandShell shell = kHostShell);

// True when the command line asks for help as Windows programs are asked,
// with "/?" as one of its arguments. Only when |shell| is cmd: elsewhere
// "/?" is a path like any other, and is read as one.
bool asks_for_help_windows_way(int argc, const char* const* argv,
                               CommandShell shell = kHostShell);

#endif  // SCANTAPE_COMPANION_COMMAND_WORDS_H_
