#ifndef SCANTAPE_COMPANION_VERSION_TEXT_H_
#define SCANTAPE_COMPANION_VERSION_TEXT_H_

// What each companion prints under its name and version for
// --version, as GNU tools do: who holds the copyright, and the licence (the
// LICENSE file). No newline after the last line.
constexpr const char* kCopyrightLines =
    "Copyright (C) 2026 the Scantape developers\n"
    "License MIT: the MIT License <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

#endif  // SCANTAPE_COMPANION_VERSION_TEXT_H_
