/*
 * Walks a K7 file front to back with one cursor, collecting data blocks, and returns at the first
 * mismatch with well_formed still false. expected_load_image builds the bytes that the joined
 * blocks can be compared with.
 */
#include "tests/support/k7_parser.h"

#include <algorithm>
#include <numeric>

const Bytes kExpectedLeader = {1, 1, 1, 1, 1, 1, 1, 1,    1,
                               1, 1, 1, 1, 1, 1, 1, 0x3C, 0x5A};
// Type 0x00, length byte 0x10 for 14 data bytes + 2, the data, then a checksum that brings their
// sum to 0 modulo 256.
const Bytes kExpectedHeaderBlock = {0x00, 0x10, 'B',  'I',  'N', ' ',
                                    ' ',  ' ',  ' ',  ' ',  'B', 'I',
                                    'N',  0x02, 0x00, 0x00, 0xAC};

ParsedK7 parse_k7(const Bytes& file) {
  ParsedK7 parsed;
  std::size_t at = 0;
  // Moves the cursor only on a match, and checks the size first so that the comparison stays
  // inside the file.
  auto holds = [&](const Bytes& expected) {
    if (file.size() < at + expected.size() ||
        !std::equal(expected.begin(), expected.end(),
                    file.begin() + static_cast<long>(at)))
      return false;
    at += expected.size();
    return true;
  };
  if (!holds(kExpectedLeader) || !holds(kExpectedHeaderBlock)) return parsed;
  for (;;) {
    if (!holds(kExpectedLeader) || file.size() < at + 3) return parsed;
    const std::uint8_t type = file[at];
    if (type == 0xFF) {
      // The end block has no data, so its length byte is 2 and its checksum 0.
      parsed.well_formed =
          file[at + 1] == 0x02 && file[at + 2] == 0x00 && at + 3 == file.size();
      return parsed;
    }
    if (type != 0x01) return parsed;
    const std::uint8_t length = file[at + 1];
    // The length byte is the data length + 2, modulo 256.
    const std::size_t d = (length + 254u) % 256u;
    // Length byte 0x00 gives 254 data bytes, 0x01 gives 255, and 0x02 gives 0, which is refused.
    // The 3 are type, length and checksum.
    if (d == 0 || file.size() < at + d + 3) return parsed;
    const Bytes data(file.begin() + static_cast<long>(at + 2),
                     file.begin() + static_cast<long>(at + 2 + d));
    const unsigned sum = std::accumulate(data.begin(), data.end(), 0u);
    // Data 0x10 0x20 needs checksum 0xD0, as 0x30 + 0xD0 = 0x100.
    if (((sum + file[at + 2 + d]) & 0xFF) != 0) return parsed;
    parsed.data_blocks.push_back(data);
    parsed.length_bytes.push_back(length);
    parsed.image.insert(parsed.image.end(), data.begin(), data.end());
    at += d + 3;
  }
}

Bytes expected_load_image(const Bytes& data, std::uint16_t load,
                          std::uint16_t exec) {
  // Sized once, then filled: GCC 12's -Warray-bounds misreads an insert
  // into a vector made from an initializer list.
  Bytes image;
  // The 10 are five bytes before the data and five after it.
  image.reserve(data.size() + 10);
  image.push_back(0x00);
  // Numbers go high byte first: 300 data bytes give 0x01 0x2C.
  image.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  image.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
  image.push_back(static_cast<std::uint8_t>(load >> 8));
  image.push_back(static_cast<std::uint8_t>(load & 0xFF));
  image.insert(image.end(), data.begin(), data.end());
  image.insert(image.end(),
               {0xFF, 0x00, 0x00, static_cast<std::uint8_t>(exec >> 8),
                static_cast<std::uint8_t>(exec & 0xFF)});
  return image;
}
