#ifndef SCANTAPE_TESTS_SUPPORT_SMALL_MOUNT_H_
#define SCANTAPE_TESTS_SUPPORT_SMALL_MOUNT_H_

// A small tmpfs mounted on an empty directory for the life of the object,
// to meet a full disk or a read-only file system as a user meets them.
// Mounting needs root on Linux; elsewhere, or without it, nothing is
// mounted and why() says so, for the test to skip.

#include <string>

class SmallMount {
 public:
  // Mounts a tmpfs of |bytes| (rounded up to pages) on |directory|.
  SmallMount(const std::string& directory, long bytes);
  ~SmallMount();
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Remounts it read-only, keeping its files; false when that fails.
  bool make_read_only();

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string why_;
};

#endif  // SCANTAPE_TESTS_SUPPORT_SMALL_MOUNT_H_
