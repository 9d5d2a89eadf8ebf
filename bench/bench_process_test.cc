/*
 * Checks the median on short literal lists, and runs real sh children to see how input, directory,
 * exit codes and failed starts show up in a Sample.
 */
#include "bench/bench_process.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace {

TEST(MedianTest, TakesTheMiddleValueOrTheMeanOfTheTwoMiddleOnes) {
  EXPECT_EQ(median({7}), 7);
  EXPECT_EQ(median({3, 1, 2}), 2);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(median({9, 1, 1, 8, 2}), 2);
}

// The argument after the script becomes $0, and pwd -P on both sides resolves symbolic links, so a
// linked temporary directory still matches.
TEST(RunProcessTest, GivesTheInputAndDirectoryAndReportsTheExitStatus) {
  ScratchDir dir;
  // The child exits 0 only when it read the input and runs in |dir|.
  const Sample s = run_process(
      {"sh", "-c",
       "test \"$(cat)\" = answers && test \"$(pwd -P)\" = \"$(cd \"$0\" && "
       "pwd -P)\" && exit 0; exit 1",
       dir.path()},
      "answers", dir.path());
  EXPECT_EQ(s.status, 0);
  EXPECT_GT(s.seconds, 0);
  EXPECT_GT(s.max_rss_kib, 0);

  EXPECT_EQ(run_process({"sh", "-c", "exit 3"}, "", dir.path()).status, 3);
  // The shell dies by a signal, so WIFEXITED is false and no exit code exists.
  EXPECT_EQ(run_process({"sh", "-c", "kill -9 $$"}, "", dir.path()).status, -1);
}

TEST(RunProcessTest, TellsAMissingDirectoryFromAMissingProgram) {
  ScratchDir dir;
  // The child fails at chdir before it reaches execvp, so sh never starts.
  EXPECT_EQ(run_process({"sh", "-c", "exit 0"}, "", dir.file("none")).status,
            126);
  EXPECT_EQ(run_process({dir.file("none")}, "", dir.path()).status, 127);
}

}  // namespace
