#include "media/picture_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void reserve_picture(std::vector<std::uint8_t>& bytes, std::size_t size) {
  if (bytes.capacity() >= size) return;
  // What was held goes first, so that the old and the new memory are never
  // held together.
  std::vector<std::uint8_t>().swap(bytes);
  bytes.reserve(size);
  if (size < kLeastLargePagePicture) return;
  // One byte first, so that data() is the new memory itself; only its
  // first page is touched before the request.
  bytes.resize(1);
  ask_for_large_pages(bytes.data(), size);
  bytes[0] = 0;
}

void size_picture(std::vector<std::uint8_t>& bytes, std::size_t size) {
  if (bytes.capacity() < size && size >= kLeastLargePagePicture)
    reserve_picture(bytes, size);
  bytes.assign(size, 0);
}

void ask_for_large_pages(std::uint8_t* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t mask = kLargePageBytes - 1;
  const std::uintptr_t first = (start + mask) & ~mask;
  const std::uintptr_t end = (start + size) & ~mask;
  // Advice only: where it is refused the memory is as it was.
  if (end > first)
    static_cast<void>(
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}
