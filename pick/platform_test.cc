#include "pick/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

Bytes content(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(read_file(path, bytes)) << path;
  return bytes;
}

// A read at an offset gives exactly the bytes there, and a read that would
// run past the end is refused rather than given short.
TEST(ReadOnlyFileTest, ReadsAtOffsetsAndRefusesShortReads) {
  ScratchDir dir;
  const std::string path = dir.file("f.bin");
  ASSERT_TRUE(write_file(path, counting(100)));
  ReadOnlyFile file;
  ASSERT_TRUE(open_read_only(path, file));
  std::uint64_t length = 0;
  ASSERT_TRUE(open_file_length(file, length));
  EXPECT_EQ(length, 100u);

  struct Case {
    std::uint64_t offset;
    std::size_t bytes;
    bool read;
  };
  const Case cases[] = {
      {0, 100, true},  {10, 5, true},   {99, 1, true},
      {95, 10, false}, {100, 1, false}, {1000, 4, false},
  };
  for (const Case& c : cases) {
    Bytes into(c.bytes, 0xEE);
    EXPECT_EQ(read_at(file, c.offset, into.data(), c.bytes), c.read)
        << c.offset << "+" << c.bytes;
    if (!c.read) continue;
    for (std::size_t i = 0; i < c.bytes; ++i)
      EXPECT_EQ(into[i], static_cast<std::uint8_t>(c.offset + i))
          << c.offset << "+" << i;
  }

  ReadOnlyFile missing;
  errno = 0;
  EXPECT_FALSE(open_read_only(dir.file("none"), missing));
  EXPECT_EQ(errno, ENOENT);
}

// A new file is made only under a free name; an existing file keeps its
// bytes.
TEST(PlatformFileTest, CreateNewFileNeverOpensAnExistingOne) {
  ScratchDir dir;
  const std::string path = dir.file("new.bmp");
  std::FILE* file = create_new_file(path);
  ASSERT_NE(file, nullptr);
  EXPECT_GE(std::fputs("abc", file), 0);
  EXPECT_EQ(std::fclose(file), 0);
  errno = 0;
  EXPECT_EQ(create_new_file(path), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(content(path), (Bytes{'a', 'b', 'c'}));
}

// A rename never replaces a file that is there: both stay as they were.
TEST(PlatformFileTest, RenameNoReplaceKeepsAFileThatIsThere) {
  ScratchDir dir;
  const std::string from = dir.file(".t.part");
  const std::string to = dir.file("cap001.bmp");
  ASSERT_TRUE(write_file(from, {1, 2, 3}));
  ASSERT_TRUE(write_file(to, {9}));
  std::error_code error;
  EXPECT_FALSE(rename_no_replace(from, to, error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(content(from), (Bytes{1, 2, 3}));
  EXPECT_EQ(content(to), (Bytes{9}));

  ASSERT_TRUE(fs::remove(to));
  error.clear();
  EXPECT_TRUE(rename_no_replace(from, to, error)) << error.message();
  EXPECT_FALSE(file_exists(from));
  EXPECT_EQ(content(to), (Bytes{1, 2, 3}));
}

// One file has one key by every name that reaches it, another file another.
TEST(PlatformFileTest, FileKeyTellsOneFileByEveryName) {
  ScratchDir dir;
  const std::string one = dir.file("one.bmp");
  const std::string other = dir.file("other.bmp");
  ASSERT_TRUE(write_file(one, {1}));
  ASSERT_TRUE(write_file(other, {1}));
  std::vector<std::string> same = {one, dir.file("./one.bmp")};
  std::error_code error;
  fs::create_hard_link(one, dir.file("hard.bmp"), error);
  if (!error) same.push_back(dir.file("hard.bmp"));
  // Symbolic links may need a privilege on Windows: tried where they can
  // be made.
  fs::create_symlink(one, dir.file("soft.bmp"), error);
  if (!error) same.push_back(dir.file("soft.bmp"));
  FileKey key, other_key;
  ASSERT_TRUE(file_key(one, key));
  ASSERT_TRUE(file_key(other, other_key));
  EXPECT_NE(key, other_key);
  for (const std::string& name : same) {
    FileKey by_name;
    ASSERT_TRUE(file_key(name, by_name)) << name;
    EXPECT_EQ(by_name, key) << name;
  }
  FileKey none;
  EXPECT_FALSE(file_key(dir.file("none.bmp"), none));
}

}  // namespace
