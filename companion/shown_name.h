#ifndef SCANTAPE_COMPANION_SHOWN_NAME_H_
#define SCANTAPE_COMPANION_SHOWN_NAME_H_

// File names as the companion commands print them. A name comes from
// outside and may hold any byte but NUL: printed raw, an escape sequence
// could retitle or clear the user's terminal and a line end could forge a
// line of the report. Every control character is shown escaped instead.

#include <string>
#include <string_view>

// True when |name| holds a control character (0x00-0x1F or 0x7F), which a
// report shows escaped and a printed command line cannot carry as typed.
bool has_control_characters(std::string_view name);

// |name| with each control character escaped: \n, \t, \r, \e for escape,
// \xNN (two lower-case hex digits) for the rest, and each backslash doubled
// so that the escaped form reads back one way (on Windows, where it
// separates folders, a backslash is shown as it is). A name without control
// characters or backslashes is returned as it is.
std::string shown_name(std::string_view name);

// A path as a report shows it: each of its names shown as shown_name()
// shows one, between separators left as they are (on Windows the
// backslash, which shown_name() leaves as it is there).
std::string shown_path(std::string_view path);

// A library's message as one line of a report: trailing blanks and line
// ends dropped, then shown as shown_name() shows a name, since the message
// may quote bytes of the file it is about.
std::string shown_message(std::string message);

#endif  // SCANTAPE_COMPANION_SHOWN_NAME_H_
