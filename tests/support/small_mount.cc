/*
 * Mounts a tmpfs in the constructor and detaches it in the destructor. |mounted_| guards both the
 * unmount and the read-only remount, and |why_| is filled only when nothing was mounted.
 */
#include "tests/support/small_mount.h"

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

SmallMount::SmallMount(const std::string& directory, long bytes)
    : directory_(directory) {
#ifdef __linux__
  if (geteuid() != 0) {
    why_ = "mounting a tmpfs needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
#else
  (void)bytes;
  why_ = "tmpfs mounts are Linux only";
#endif
}

SmallMount::~SmallMount() {
#ifdef __linux__
  // Detaching works even while a file there is still open, when a plain unmount would fail as
  // busy.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
#endif
}

bool SmallMount::make_read_only() {
#ifdef __linux__
  return mounted_ && mount("tmpfs", directory_.c_str(), "tmpfs",
                           MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
  return false;
#endif
}
