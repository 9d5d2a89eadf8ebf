/*
 * Follows a temporary file from exclusive creation to its rename or removal, including
 * interruption by a signal. The signal tests fork, because the signal is meant to end the process
 * that made the file; the parent then reads the wait status and looks at the directory. Exit codes
 * 3 and 4 mark a child whose setup failed.
 */
#include "cassette/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/scratch_dir.h"

namespace {

TEST(TemporaryFileTest, IsCreatedOnlyWhenNoFileHasItsName) {
  ScratchDir dir;
  const std::string path = dir.file(".t.part");
  std::FILE* file = create_temporary_file(path);
  ASSERT_NE(file, nullptr);
  EXPECT_GE(std::fputs("abc", file), 0);
  EXPECT_EQ(std::fclose(file), 0);
  // Cleared first, so that the EEXIST below can only come from the second creation.
  errno = 0;
  EXPECT_EQ(create_temporary_file(path), nullptr);
  EXPECT_EQ(errno, EEXIST);
  // With no target the file is removed, yet the result is false: true stands only for a completed
  // rename.
  EXPECT_FALSE(finish_temporary_file(path, nullptr));
  EXPECT_FALSE(file_exists(path));
}

TEST(TemporaryFileTest, RenameReplacesTheTargetAndFailedRenameRemoves) {
  ScratchDir dir;
  const std::string path = dir.file(".t.part");
  const std::string target = dir.file("t.k7");
  ASSERT_TRUE(write_file(target, {1, 2, 3}));
  std::FILE* file = create_temporary_file(path);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fputc(7, file), 7);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_TRUE(finish_temporary_file(path, &target));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(read_file(target, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
  EXPECT_FALSE(file_exists(path));

  file = create_temporary_file(path);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fclose(file), 0);
  const std::string nowhere = dir.file("no/such/dir/t.k7");
  // The target's folder does not exist, so the rename fails and the temporary file must go all the
  // same.
  EXPECT_FALSE(finish_temporary_file(path, &nowhere));
  EXPECT_FALSE(file_exists(path));
}

#ifndef _WIN32
struct InterruptCase {
  int signal_number;
  bool ignored;  // ignored before the file is made, as under nohup
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << "signal " << c.signal_number << (c.ignored ? " ignored" : "");
}

class TemporaryFileInterruptTest
    : public testing::TestWithParam<InterruptCase> {};

// A child process makes the file and is then sent the signal: it ends by
// that signal with the file gone, or carries on with an ignored one.
TEST_P(TemporaryFileInterruptTest, SignalRemovesTheFileAndEndsTheProcess) {
  const InterruptCase c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file(".t.part");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set before the file is made, because creation leaves an ignored signal ignored and installs
    // its handler otherwise. It also overrides a disposition inherited from the parent.
    std::signal(c.signal_number, c.ignored ? SIG_IGN : SIG_DFL);
    if (create_temporary_file(path) == nullptr) _exit(3);
    // raise() returns only after the signal has been handled, so the exit with 0 is reached only
    // when it is ignored. _exit keeps the child from running the test program's exit handlers.
    raise(c.signal_number);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (c.ignored) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(file_exists(path));
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_FALSE(file_exists(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, TemporaryFileInterruptTest,
                         testing::Values(InterruptCase{SIGINT, false},
                                         InterruptCase{SIGTERM, false},
                                         InterruptCase{SIGHUP, false},
                                         InterruptCase{SIGHUP, true}));

// Once the file is renamed, the signals end the process as they always do,
// and the renamed file stays.
TEST(TemporaryFileTest, SignalAfterTheRenameLeavesTheFile) {
  ScratchDir dir;
  const std::string path = dir.file(".t.part");
  const std::string target = dir.file("t.k7");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A SIGTERM inherited as ignored would let the child survive the raise below.
    std::signal(SIGTERM, SIG_DFL);
    std::FILE* file = create_temporary_file(path);
    if (file == nullptr || std::fclose(file) != 0) _exit(3);
    if (!finish_temporary_file(path, &target)) _exit(4);
    // finish_temporary_file has already restored the default action, so the removal handler no
    // longer runs.
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(file_exists(target));
  EXPECT_FALSE(file_exists(path));
}
#endif

}  // namespace
