#include "media/picture_memory.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/address_sanitizer.h"

namespace {

TEST(PictureMemory, SizesToZeroBytesAndKeepsMemoryItHolds) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{7}, kLeastLargePagePicture - 1,
        kLeastLargePagePicture, std::size_t{3840} * 2160 * 3}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(5, 9);
    size_picture(bytes, size);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(size, 0), bytes);
    // Smaller again: the same memory, every byte 0.
    bytes.assign(bytes.size(), 1);
    const std::uint8_t* held = bytes.data();
    size_picture(bytes, size / 2);
    EXPECT_EQ(size / 2, bytes.size());
    if (size / 2 > 0) {
      EXPECT_EQ(held, bytes.data());
    }
    EXPECT_EQ(std::vector<std::uint8_t>(size / 2, 0), bytes);
  }
}

#if defined(__linux__)
// The flags of the mapping of this process that holds |address|, as
// /proc/self/smaps gives them; empty when none does.
std::string mapping_flags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-' &&
        line.find(':') > line.find(' ')) {
      inside = start <= at && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

// A large picture's memory is asked to be backed by large pages, where the
// system backs memory so when asked.
TEST(PictureMemory, LargePictureAsksForLargePages) {
  SKIP_UNDER_ADDRESS_SANITIZER("whose allocator maps memory its own way");
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(mode, modes) || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "this system backs no memory with large pages";
  std::vector<std::uint8_t> bytes;
  size_picture(bytes, std::size_t{1920} * 1080 * 3);
  const std::string flags = mapping_flags(bytes.data() + bytes.size() / 2);
  ASSERT_NE("", flags);
  EXPECT_NE(std::string::npos, flags.find(" hg")) << flags;
  // A small picture is left as the allocator gives it.
  std::vector<std::uint8_t> small;
  size_picture(small, 64 << 10);
  EXPECT_EQ(std::string::npos, mapping_flags(small.data()).find(" hg"));
}
#endif

}  // namespace
