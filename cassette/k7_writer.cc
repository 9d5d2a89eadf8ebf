#include "cassette/k7_writer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <random>

#include "cassette/load_image.h"
#include "cassette/platform.h"

namespace {

constexpr const char* kK7Extension = ".k7";

// The K7 file is written under a hidden name of fixed length in the folder
// of the K7 file, then renamed into place: ".scantape-XXXXXX.k7.part".
constexpr const char* kTemporaryStart = ".scantape-";
constexpr const char* kTemporaryEnd = ".k7.part";
constexpr const char kTemporaryLetters[] =
    "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTemporaryRandomLetters = 6;
// Names tried before giving up, each only if no file has it yet.
constexpr int kTemporaryTries = 100;

// The folder part of |name|, with its last separator, or nothing.
std::string folder_of(const std::string& name) {
#ifdef _WIN32
  const std::size_t end = name.find_last_of("/\\:");
#else
  const std::size_t end = name.rfind('/');
#endif
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// A start value that differs from run to run, so that runs rarely try the same
// temporary name.
std::uint64_t random_start() {
  auto start = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    start ^= (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // The clock alone: names are still created exclusively.
  }
  return start;
}

// Creates the temporary file beside |name|; null when none can be made.
std::FILE* create_beside(const std::string& name, std::string& temporary) {
  std::mt19937_64 generator(random_start());
  const std::string folder = folder_of(name);
  for (int tries = 0; tries < kTemporaryTries; ++tries) {
    std::string letters;
    for (int i = 0; i < kTemporaryRandomLetters; ++i)
      letters +=
          kTemporaryLetters[generator() % (sizeof kTemporaryLetters - 1)];
    temporary = folder + kTemporaryStart + letters + kTemporaryEnd;
    std::FILE* file = create_temporary_file(temporary);
    if (file != nullptr || errno != EEXIST) return file;
  }
  return nullptr;
}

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
  std::string temporary;
  std::FILE* file = create_beside(name, temporary);
  if (file == nullptr) return fail();
  const bool written =
      write_blocks(file, image.get(), image_size) && std::fflush(file) == 0;
  // A failing close may mean bytes that never reached the disk.
  const bool closed = std::fclose(file) == 0;
  // Only a whole file replaces the K7 file; otherwise the temporary file
  // goes, and an earlier K7 file of that name stays as it was.
  if (!finish_temporary_file(temporary, written && closed ? &name : nullptr))
    return fail();

  // Unsigned 32-bit and not reduced: a load of 0 bytes at address 0 ends at
  // 4294967295.
  const std::uint32_t end_address = std::uint32_t{load_address} + count - 1u;
  std::cout << "Wrote k7 file with parameters " << load_address << ','
            << end_address << ',' << exec_address << std::endl;
  return true;
}
