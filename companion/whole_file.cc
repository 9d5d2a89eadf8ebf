#include "companion/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace {

// Fresh temporary names tried before giving up.
constexpr int kTemporaryNameTries = 16;

// Opens a new file beside |path| that no one else has, under a name that
// starts like |path|'s and ends in ".tmp". Null, with the reason in
// |error|, when none can be made.
std::FILE* open_temporary(const std::string& path, std::string& temporary,
                          std::string& error) {
  std::random_device random;
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    temporary = path + "." + std::to_string(random() % 1000000000u) + ".tmp";
#if defined(_WIN32)
    // The Windows C library may not know "x": the name is checked first.
    std::error_code code;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(temporary, code)))
      continue;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
#else
    // "x": the open fails when the name exists, so no file is replaced.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
#endif
    if (file != nullptr) return file;
    if (errno != EEXIST) break;
  }
  error = std::generic_category().message(errno);
  return nullptr;
}

}  // namespace

bool write_whole_file(const std::string& path,
                      const std::vector<std::uint8_t>& bytes,
                      const std::vector<std::string>& keep,
                      std::string& error) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::file_status status = fs::symlink_status(path, code);
  if (fs::is_symlink(status)) {
    error = "it is a symbolic link, which is not followed nor replaced";
    return false;
  }
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) {
      error = "it exists and is not a regular file";
      return false;
    }
    for (const std::string& name : keep) {
      std::error_code same_code;
      if (fs::equivalent(path, name, same_code)) {
        error = "it is one of the files being read, which is never replaced";
        return false;
      }
    }
  }

  std::string temporary;
  std::FILE* file = open_temporary(path, temporary, error);
  if (file == nullptr) return false;
  const bool written =
      bytes.empty() ||
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int saved = errno;
  const bool flushed = written && std::fflush(file) == 0;
  if (written && !flushed) saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (flushed && !closed) saved = errno;
  if (!written || !flushed || !closed) {
    error = std::generic_category().message(saved);
    fs::remove(temporary, code);
    return false;
  }
  fs::rename(temporary, path, code);
  if (code) {
    error = code.message();
    fs::remove(temporary, code);
    return false;
  }
  return true;
}
