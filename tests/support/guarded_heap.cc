/*
 * Replaces the global operator new and delete so that each block carries its size in front and a
 * guard behind. The new forms go through allocate, which lays out padding, BlockHead, data and
 * guard in one piece of memory; the delete forms go through release, which checks the guard,
 * counts a fault and frees the piece. guard_intact makes the same check on a live block. The fault
 * count is the one thing threads share, hence atomic.
 */
#include "tests/support/guarded_heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kGuardByte = 0xA5;
// Blocks start this far after what malloc gives, the block's size and
// offset stored just before them.
constexpr std::size_t kLeastAlignment = 64;

// The heap's one piece of state: the faults found when blocks are freed.
// A replaced operator new can keep its state nowhere else.
std::atomic<std::int64_t>& faults() {
  // Constant-initialised and without heap use of its own, so blocks freed before main can be
  // counted.
  static std::atomic<std::int64_t> count{0};
  return count;
}

struct BlockHead {
  std::size_t size;
  std::size_t offset;
};

// Holds only for a pointer that allocate returned; in front of another one there is no head to
// read.
const BlockHead& head_of(const void* data) {
  return *reinterpret_cast<const BlockHead*>(static_cast<const char*>(data) -
                                             sizeof(BlockHead));
}

bool guard_whole(const void* data) {
  // The guard starts at the size asked for, not a rounded one, so a write just one byte past the
  // end lands in it.
  const unsigned char* guard =
      static_cast<const unsigned char*>(data) + head_of(data).size;
  for (std::size_t i = 0; i < kGuardBytes; ++i)
    if (guard[i] != kGuardByte) return false;
  return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
  // The offset doubles as the alignment of the base, so the data one offset further on is aligned
  // too. For 100 bytes at alignment 16 the piece is 64 + 100 + 256 = 420 bytes; at alignment 128
  // it is 128 + 100 + 256 = 484.
  const std::size_t offset =
      alignment > kLeastAlignment ? alignment : kLeastAlignment;
  void* base = nullptr;
  if (posix_memalign(&base, offset, offset + size + kGuardBytes) != 0)
    return nullptr;
  char* data = static_cast<char*>(base) + offset;
  BlockHead head{size, offset};
  // The head ends exactly where the data begins, which is where head_of looks for it.
  std::memcpy(data - sizeof head, &head, sizeof head);
  std::memset(data + size, kGuardByte, kGuardBytes);
  return data;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* data = allocate(size, alignment);
  if (data == nullptr) throw std::bad_alloc();
  return data;
}

void release(void* data) {
  if (data == nullptr) return;
  // The check comes before the free because both head and guard lie inside the memory given back.
  if (!guard_whole(data)) faults().fetch_add(1);
  std::free(static_cast<char*>(data) - head_of(data).offset);
}

}  // namespace

bool guard_intact(const void* data) {
  return data != nullptr && guard_whole(data);
}

std::int64_t guard_faults() { return faults().load(); }

// Alignment 0 stands for no special request; allocate raises it to kLeastAlignment.
void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* data) noexcept { release(data); }
void operator delete[](void* data) noexcept { release(data); }
// The size and alignment passed to these forms are not needed, as the head holds the size and
// offset.
void operator delete(void* data, std::size_t) noexcept { release(data); }
void operator delete[](void* data, std::size_t) noexcept { release(data); }
void operator delete(void* data, std::align_val_t) noexcept { release(data); }
void operator delete[](void* data, std::align_val_t) noexcept { release(data); }
void operator delete(void* data, std::size_t, std::align_val_t) noexcept {
  release(data);
}
void operator delete[](void* data, std::size_t, std::align_val_t) noexcept {
  release(data);
}
void operator delete(void* data, const std::nothrow_t&) noexcept {
  release(data);
}
void operator delete[](void* data, const std::nothrow_t&) noexcept {
  release(data);
}
