#ifndef SCANTAPE_TESTS_SUPPORT_K7_PARSER_H_
#define SCANTAPE_TESTS_SUPPORT_K7_PARSER_H_

// Reads a K7 file back the way an emulator walks the tape: leader, header
// block, then leader and block until the end block. Written from the tape
// format, not from the writer, so that it checks the writer.

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

extern const Bytes kExpectedLeader;
extern const Bytes kExpectedHeaderBlock;

struct ParsedK7 {
  // Every leader and block as the format has it, checksums right, and
  // nothing after the end block.
  bool well_formed = false;
  std::vector<Bytes> data_blocks;  // the data bytes of each data block
  std::vector<std::uint8_t> length_bytes;
  // All data blocks joined: the load image.
  Bytes image;
};

ParsedK7 parse_k7(const Bytes& file);

// The load image that carries |data| at |load|, started at |exec|.
Bytes expected_load_image(const Bytes& data, std::uint16_t load,
                          std::uint16_t exec);

#endif  // SCANTAPE_TESTS_SUPPORT_K7_PARSER_H_
