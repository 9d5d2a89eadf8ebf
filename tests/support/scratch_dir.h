#ifndef SCANTAPE_TESTS_SUPPORT_SCRATCH_DIR_H_
#define SCANTAPE_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // |name| inside the directory.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers; false when the file cannot be written or read.
bool write_file(const std::string& path,
                const std::vector<std::uint8_t>& bytes);
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes);
bool file_exists(const std::string& path);

#endif  // SCANTAPE_TESTS_SUPPORT_SCRATCH_DIR_H_
