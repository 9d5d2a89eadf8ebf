#ifndef SCANTAPE_CASSETTE_LOAD_IMAGE_H_
#define SCANTAPE_CASSETTE_LOAD_IMAGE_H_

#include <cstddef>
#include <cstdint>

// A load image holds one segment in the target machine's binary load
// format: a 5-byte segment header (00, count, load address), the data, and a
// 5-byte exec trailer (FF, 00 00, execution address); numbers big-endian.
constexpr std::size_t kSegmentHeaderBytes = 5;
constexpr std::size_t kExecTrailerBytes = 5;
constexpr std::size_t kLoadImageFramingBytes =
    kSegmentHeaderBytes + kExecTrailerBytes;
// The segment header's count field is 16 bits wide.
constexpr std::uint32_t kMaxSegmentBytes = 0xFFFF;

// Number of bytes of the load image that carries |count| data bytes.
constexpr std::size_t load_image_size(std::uint32_t count) {
  return std::size_t{count} + kLoadImageFramingBytes;
}

// Writes the load image of |data| (|count| bytes, at most kMaxSegmentBytes)
// into |image|, which has room for load_image_size(count) bytes.
void build_load_image(const std::uint8_t* data, std::uint32_t count,
                      std::uint16_t load_address, std::uint16_t exec_address,
                      std::uint8_t* image);

#endif  // SCANTAPE_CASSETTE_LOAD_IMAGE_H_
