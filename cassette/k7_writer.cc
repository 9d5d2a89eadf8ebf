#include "cassette/k7_writer.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>

#include "cassette/load_image.h"

namespace {

constexpr const char* kK7Extension = ".k7";

// One write request; it counts only when every byte has reached the file.
// The stream is unbuffered, so a full disk or a size limit shows up here
// and not later, after the summary line.
bool write_request(std::FILE* file, const std::uint8_t* bytes,
                   std::size_t count) {
  return std::fwrite(bytes, 1, count, file) == count;
}

bool write_leader_and(std::FILE* file, const std::uint8_t* block,
                      std::size_t count) {
  return write_request(file, kK7Leader.data(), kK7Leader.size()) &&
         write_request(file, block, count);
}

// Writes every block of the file, in order, stopping at the first failure.
bool write_blocks(std::FILE* file, const std::uint8_t* image,
                  std::size_t image_size) {
  if (!write_leader_and(file, kK7HeaderBlock.data(), kK7HeaderBlock.size()))
    return false;

  std::uint8_t block[kK7BlockBufferBytes];
  const std::uint8_t* next = image;
  for (std::size_t remaining = image_size; remaining != 0;) {
    const std::size_t d =
        remaining < kK7MaxBlockData ? remaining : kK7MaxBlockData;
    block[0] = kK7DataBlockType;
    block[1] = static_cast<std::uint8_t>((d + 2) & 0xFF);
    for (std::size_t i = 0; i < d; ++i) block[2 + i] = next[i];
    block[2 + d] = k7_block_checksum(next, d);
    next += d;
    remaining -= d;
    if (!write_leader_and(file, block, d + 3)) return false;
  }

  return write_leader_and(file, kK7EndBlock.data(), kK7EndBlock.size());
}

bool fail() {
  std::cerr << "Unable to write k7 file\n";
  return false;
}

}  // namespace

std::uint8_t k7_block_checksum(const std::uint8_t* data, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += data[i];
  return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

bool write_k7(const std::string& base_name, std::uint16_t load_address,
              std::uint16_t exec_address, const std::uint8_t* data,
              std::uint32_t count) {
  // A longer segment would not fit the load image's 16-bit count field.
  if (count > kMaxSegmentBytes) return fail();

  const std::size_t image_size = load_image_size(count);
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow)
                                            std::uint8_t[image_size]);
  if (!image) return fail();
  build_load_image(data, count, load_address, exec_address, image.get());

  const std::string name = base_name + kK7Extension;
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return fail();
  std::setvbuf(file, nullptr, _IONBF, 0);
  const bool written = write_blocks(file, image.get(), image_size);
  // A failing close may mean bytes that never reached the disk.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return fail();

  // Unsigned 32-bit and not reduced: a load of 0 bytes at address 0 ends at
  // 4294967295.
  const std::uint32_t end_address = std::uint32_t{load_address} + count - 1u;
  std::cout << "Wrote k7 file with parameters " << load_address << ','
            << end_address << ',' << exec_address << std::endl;
  return true;
}
