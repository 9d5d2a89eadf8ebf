#ifndef SCANTAPE_COMPANION_FILE_KEY_H_
#define SCANTAPE_COMPANION_FILE_KEY_H_

#include <compare>
#include <cstdint>
#include <string>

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

#endif  // SCANTAPE_COMPANION_FILE_KEY_H_
