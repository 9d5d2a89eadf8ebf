#ifndef SCANTAPE_MEDIA_PICTURE_MEMORY_H_
#define SCANTAPE_MEDIA_PICTURE_MEMORY_H_

// Memory for a large picture about to be written whole. Fresh memory costs
// a page fault each 4 KiB it is first touched, which on a busy machine is
// most of what reading a 6 MB frame costs; where the system backs memory
// with large pages when asked, a large picture takes a few faults instead.

#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures at least this large are given large pages: two of them, at the
// 2 MiB of the processors read on.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
constexpr std::size_t kLeastLargePagePicture = 2 * kLargePageBytes;

// Makes room in |bytes| for |size| bytes without touching them, asking for
// large pages first when new memory of at least kLeastLargePagePicture is
// needed; what it holds may be lost (a picture about to be written whole).
// Memory it already holds, when enough, is kept.
void reserve_picture(std::vector<std::uint8_t>& bytes, std::size_t size);

// Sizes |bytes| to |size| bytes, each 0, asking for large pages first when
// new memory of at least kLeastLargePagePicture is needed. Memory it
// already holds is kept.
void size_picture(std::vector<std::uint8_t>& bytes, std::size_t size);

// Asks the system to back the whole large pages within the |size| bytes
// at |data| with large pages, before they are first touched. Does nothing
// where the system has no such request.
void ask_for_large_pages(std::uint8_t* data, std::size_t size);

#endif  // SCANTAPE_MEDIA_PICTURE_MEMORY_H_
