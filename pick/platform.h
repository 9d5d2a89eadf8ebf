#ifndef SCANTAPE_PICK_PLATFORM_H_
#define SCANTAPE_PICK_PLATFORM_H_

// The few things scantape-pick needs from the operating system beyond the
// standard library, each with a POSIX and a Windows branch.

#include <cstdint>
#include <cstdio>
#include <string>

// True when standard error is a terminal, where a progress line may be
// redrawn in place.
bool standard_error_is_terminal();

// What tells one file from every other on the machine, whatever the name it
// is reached by: device and file number (volume serial and file index on
// Windows). Two names with equal keys are the same file, as
// std::filesystem::equivalent() says, but a key is found once per name, so
// that N names can be compared with M others in N + M look-ups.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileKey&) const = default;
  auto operator<=>(const FileKey&) const = default;
};

// False when |path| does not exist or cannot be looked at; symbolic links
// are followed.
bool file_key(const std::string& path, FileKey& key);

// Creates |path| for writing, only if it does not exist yet, unbuffered
// and in binary mode. Null with errno set when it cannot be created
// (EEXIST when it exists).
std::FILE* create_new_file(const std::string& path);

// The number of the running process, to make names no other run uses.
unsigned long process_number();

#endif  // SCANTAPE_PICK_PLATFORM_H_
