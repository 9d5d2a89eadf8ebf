#ifndef SCANTAPE_COMPANION_WHOLE_FILE_H_
#define SCANTAPE_COMPANION_WHOLE_FILE_H_

// Files the companion commands write are written whole or not at all: the
// bytes go to a fresh temporary name beside the target, which is renamed
// into place only once every byte is written and the file closed. Whatever
// fails, the file that was at the target stays as it was.

#include <cstdint>
#include <string>
#include <vector>

// Writes |bytes| as the file |path|. Refuses, leaving everything as it was,
// when |path| is a symbolic link (it is neither followed nor replaced: a
// link there is the user's, and may lead to a file anywhere), when it is
// anything but a regular file, or when it is the very file (same device
// and inode, however spelled) as one of |keep|. False, with the reason in
// |error|, when refused or when the file cannot be written; no temporary
// file is left behind.
bool write_whole_file(const std::string& path,
                      const std::vector<std::uint8_t>& bytes,
                      const std::vector<std::string>& keep, std::string& error);

#endif  // SCANTAPE_COMPANION_WHOLE_FILE_H_
