/*
 * Runs write_whole_file() against real files in a scratch directory: plain writes and
 * replacements, targets it must refuse, and a file system too small for the bytes. The tests look
 * past the return value to the contents and the directory listing, which shows up any temporary
 * file left behind.
 */
#include "companion/whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The names in |dir|, to see that no temporary file stays behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted to let two listings be
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes contents(const std::string& path) {
  Bytes bytes;
  // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
  EXPECT_TRUE(read_file(path, bytes)) << path;
  return bytes;
}

TEST(WholeFileTest, WritesANewFileAndReplacesAnOldOne) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(write_whole_file(dir.file("a.png"), {1, 2, 3}, {}, error))
      << error;
  EXPECT_EQ(contents(dir.file("a.png")), (Bytes{1, 2, 3}));
  ASSERT_TRUE(write_whole_file(dir.file("a.png"), {4}, {}, error)) << error;
  EXPECT_EQ(contents(dir.file("a.png")), (Bytes{4}));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.png"});
}

// Refusals leave every file as it was, and no temporary file.
TEST(WholeFileTest, NeverFollowsALinkNorReplacesAFileToKeep) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.file("kept.bmp"), {9, 9}));
  ASSERT_TRUE(write_file(dir.file("elsewhere"), {7}));
  std::error_code code;
  fs::create_directory(dir.file("sub"));
  fs::create_hard_link(dir.file("kept.bmp"), dir.file("twin.png"), code);
  // Kept now because the next call reuses code. Without hard links only the twin.png case is
  // dropped, while without symbolic links the whole test is skipped.
  const bool hard_link = !code;
  fs::create_symlink(dir.file("elsewhere"), dir.file("link.png"), code);
  if (code) GTEST_SKIP() << "no symbolic links here: " << code.message();
  struct Case {
    std::string target;
    std::vector<std::string> keep;
    std::string said;
  };
  // Two cases spell kept.bmp differently in target and keep, so comparing the path strings would
  // miss the match.
  std::vector<Case> cases = {
      {dir.file("link.png"), {}, "symbolic link"},
      {dir.file("sub/../kept.bmp"), {dir.file("kept.bmp")}, "being read"},
      {dir.file("kept.bmp"), {dir.file("./sub/../kept.bmp")}, "being read"},
      {dir.file("sub"), {}, "not a regular file"},
  };
  // A second name for the same inode: only the file's identity tells that it is kept.bmp.
  if (hard_link)
    cases.push_back(
        {dir.file("twin.png"), {dir.file("kept.bmp")}, "being read"});
  const std::vector<std::string> before = names_in(dir.path());
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(write_whole_file(c.target, {1, 2, 3}, c.keep, error))
        << c.target;
    // Checking the wording makes sure each refusal came for its own reason.
    EXPECT_NE(error.find(c.said), std::string::npos)
        << c.target << ": " << error;
  }
  EXPECT_EQ(contents(dir.file("kept.bmp")), (Bytes{9, 9}));
  EXPECT_EQ(contents(dir.file("elsewhere")), (Bytes{7}));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.file("link.png"))));
  EXPECT_EQ(names_in(dir.path()), before);
}

// On a full file system the old file stays whole and nothing is left.
TEST(WholeFileTest, AFullDiskLeavesTheOldFileWhole) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a small tmpfs mount";
#else
  ScratchDir dir;
  const std::string mount = dir.file("small");
  fs::create_directory(mount);
  const std::string command =
      "mount -t tmpfs -o size=64k tmpfs '" + mount + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
  const std::string target = mount + "/over.png";
  ASSERT_TRUE(write_file(target, {5, 6, 7}));
  std::string error;
  // 200000 bytes cannot fit in 64 KiB (65536), so writing the temporary file, which lies in the
  // same mount, fails.
  EXPECT_FALSE(write_whole_file(target, Bytes(200000, 1), {}, error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(contents(target), (Bytes{5, 6, 7}));
  EXPECT_EQ(names_in(mount), std::vector<std::string>{"over.png"});
  // Unmounted while the scratch directory is still in scope, since a mount point in use cannot be
  // removed.
  EXPECT_EQ(std::system(("umount '" + mount + "'").c_str()), 0);
#endif
}

}  // namespace
