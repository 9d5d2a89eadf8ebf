/*
 * Asks the system which file a path leads to, and writes the key only after the look-up succeeds.
 */
#include "companion/file_key.h"

#ifdef _WIN32
#include <filesystem>

#include <windows.h>
#else
#include <sys/stat.h>
#endif

bool file_key(const std::string& path, FileKey& key) {
#ifdef _WIN32
  const std::wstring wide = std::filesystem::path(path).wstring();
  // Access 0 is enough to query the file's information, and the backup flag lets directories be
  // opened too.
  HANDLE file = CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!ok) return false;
  key.device = info.dwVolumeSerialNumber;
  // Widened before the shift, which 32 bits could not hold: high 1 and low 2 give 4294967298.
  key.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
#else
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  key.device = static_cast<std::uint64_t>(status.st_dev);
  key.index = static_cast<std::uint64_t>(status.st_ino);
  return true;
#endif
}
