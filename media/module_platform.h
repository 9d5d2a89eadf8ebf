#ifndef SCANTAPE_MEDIA_MODULE_PLATFORM_H_
#define SCANTAPE_MEDIA_MODULE_PLATFORM_H_

// Loading one of the tool set's own modules. A module is looked for beside
// the running program (the build tree, or the Windows folder the programs
// are in) and, on POSIX systems, then in the tool set's library folder,
// found from the program's own place (PREFIX/bin/../lib/scantape when
// installed): never on a search path, in the current directory or anywhere
// an environment variable names. media/module_platform.cc loads with the
// POSIX dynamic loader, media/module_platform_win.cc with Windows'.

#include <string>

// The places |file| is looked for, in order.
std::string module_places(const std::string& file);

// Loads the first of the places of |file| that exists and gives the address
// of |symbol| in it; the module stays loaded for the life of the process.
// Null with |reason| when no place holds it, the dynamic loader refuses it
// (its own reason), or it lacks |symbol|.
void* load_module_symbol(const std::string& file, const char* symbol,
                         std::string& reason);

#endif  // SCANTAPE_MEDIA_MODULE_PLATFORM_H_
