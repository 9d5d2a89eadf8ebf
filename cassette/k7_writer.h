#ifndef SCANTAPE_CASSETTE_K7_WRITER_H_
#define SCANTAPE_CASSETTE_K7_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The leader precedes every K7 block: sixteen 01 bytes, then 3C 5A.
constexpr std::array<std::uint8_t, 18> kK7Leader = {
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x3C, 0x5A};

// Block types.
constexpr std::uint8_t kK7HeaderBlockType = 0x00;
constexpr std::uint8_t kK7DataBlockType = 0x01;
constexpr std::uint8_t kK7EndBlockType = 0xFF;

// The header block of every file: a binary file named "BIN     " of
// extension "BIN", whatever the K7 file is called.
// clang-format off
constexpr std::array<std::uint8_t, 17> kK7HeaderBlock = {
    kK7HeaderBlockType, 0x10,
    'B', 'I', 'N', ' ', ' ', ' ', ' ', ' ',  // file name
    'B', 'I', 'N',                           // extension
    0x02,                                    // file type: binary
    0x00,                                    // file mode
    0x00,
    0xAC};                                   // checksum
// clang-format on

// The end block: no data bytes, checksum 00.
constexpr std::array<std::uint8_t, 3> kK7EndBlock = {kK7EndBlockType, 0x02,
                                                     0x00};

// A data block carries at most 254 bytes of the load image.
constexpr std::size_t kK7MaxBlockData = 254;
// Block type, length byte, data bytes, checksum.
constexpr std::size_t kK7BlockBufferBytes = kK7MaxBlockData + 3;

// Two's-complement negation of the 8-bit sum of |count| data bytes, so that
// the data bytes and the checksum add up to 0 modulo 256.
std::uint8_t k7_block_checksum(const std::uint8_t* data, std::size_t count);

// Wraps |count| bytes of |data| as a load image and writes it to the file
// |base_name| + ".k7": leader and header block, leader and data block for
// each 254 bytes (or the rest), leader and end block. Every write request
// reaches the file before the next is made. The file is written under a
// hidden temporary name in the same folder and renamed to its own name
// once whole and closed, replacing a file of that name. On success prints
// "Wrote k7 file with parameters LOAD,END,EXEC" on standard output; on any
// failure removes the temporary file, prints "Unable to write k7 file" on
// standard error and returns false: an earlier file of that name stays as
// it was.
bool write_k7(const std::string& base_name, std::uint16_t load_address,
              std::uint16_t exec_address, const std::uint8_t* data,
              std::uint32_t count);

#endif  // SCANTAPE_CASSETTE_K7_WRITER_H_
