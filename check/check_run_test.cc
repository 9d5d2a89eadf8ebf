/*
 * Drives run_check() end to end and compares its exit status and printed text with what each
 * command line should give. The tests write their inputs into one scratch directory; run() takes
 * the operands through parse_check_command(), hands run_check() two files in a second directory as
 * its streams, and reads them back once it returns. Captures are given by full path, so the
 * expected reports are matched by full path too.
 */
#include "check/check_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_file.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

// What one run printed, and its exit status.
struct RunResult {
  // Not a status run_check() gives, so a run that never started matches no expected value.
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_back(std::FILE* file) {
  std::string text;
  // The position is at the end after writing, and a stream open for update must be repositioned
  // before it turns from writing to reading.
  std::rewind(file);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0)
    text.append(buffer, got);
  return text;
}

// Runs scantape-check's command line |args| through run_check(), as main
// does once the command line reads, its streams files in |dir|.
RunResult run(const ScratchDir& dir, const std::vector<std::string>& args) {
  // The pointers borrow the strings of |args|, which outlive this call.
  std::vector<const char*> argv = {"scantape-check"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  CheckCommand command =
      parse_check_command(static_cast<int>(argv.size()), argv.data(), "1.0");
  RunResult result;
  // An ASSERT_ macro returns no value and cannot stand in a function that has a result, so a
  // mismatch is recorded and the run goes on.
  EXPECT_EQ(command.kind, CommandKind::kCheck) << command.text;
  // Mode w+ empties the file, so a second run in one test reads none of the first one's text; b
  // keeps a newline one byte on Windows.
  std::FILE* out = std::fopen(dir.file("run.out").c_str(), "w+b");
  std::FILE* err = std::fopen(dir.file("run.err").c_str(), "w+b");
  if (out != nullptr && err != nullptr) {
    result.status = run_check(std::move(command), out, err);
    result.out = read_back(out);
    result.err = read_back(err);
  } else {
    ADD_FAILURE() << "the run's output files cannot be made";
  }
  if (out != nullptr) std::fclose(out);
  if (err != nullptr) std::fclose(err);
  return result;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CheckRunTest : public testing::Test {
 protected:
  // Capture |name| in the scratch directory, holding frame |frame|.
  std::string capture(const std::string& name, std::uint8_t frame) {
    // The other 116 bytes are zero; the frame number in front makes the payloads of different
    // frames differ.
    std::array<std::uint8_t, 120> payload = {frame, 2, 3, 250};
    const std::string path = dir_.file(name);
    EXPECT_TRUE(
        write_file(path, capture_bytes(frame_screen(payload.data(), frame))));
    return path;
  }
  ScratchDir dir_;
  // The run's standard output and error, as files away from the captures.
  ScratchDir streams_;
};

TEST_F(CheckRunTest, CapturesReportedInOrderThenTheSummary) {
  const std::string one = capture("cap1.bmp", 1);
  const std::string two = capture("cap2.bmp", 2);
  const std::string three = capture("cap3.bmp", 3);
  const RunResult r = run(streams_, {one, two, three});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto first = r.out.find(one + ": decodes as frame 1\n");
  const auto second = r.out.find(two + ": decodes as frame 2\n");
  const auto third = r.out.find(three + ": decodes as frame 3\n");
  // npos is the largest value of its type, so without this check a missing third report would pass
  // the order checks below.
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  ASSERT_NE(third, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The summary is 23 characters with its newline; the three reports found above make the text
  // long enough for the subtraction.
  EXPECT_EQ(r.out.substr(r.out.size() - 23), "3 of 3 captures decode\n")
      << r.out;
}

TEST_F(CheckRunTest, AMissingCaptureFailsTheRunAndIsCounted) {
  const std::string one = capture("cap1.bmp", 1);
  const std::string missing = dir_.file("cap2.bmp");
  const RunResult r = run(streams_, {one, missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, one + ": decodes as frame 1\n")) << r.out;
  // The leading newline ties this report to the start of a line that is not the first.
  EXPECT_TRUE(has(r.out, "\n" + missing + ": ")) << r.out;
  EXPECT_FALSE(has(r.out, missing + ": decodes")) << r.out;
  EXPECT_TRUE(has(r.out, "1 of 2 captures decode\n")) << r.out;
}

// Brief: only the captures that fail are told, then the summary.
TEST_F(CheckRunTest, BriefTellsOnlyTheCapturesThatFail) {
  const std::string one = capture("cap1.bmp", 1);
  const std::string two = capture("cap2.bmp", 2);
  RunResult r = run(streams_, {"--brief", one, two});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "2 of 2 captures decode\n");
  const std::string missing = dir_.file("cap3.bmp");
  r = run(streams_, {"--brief", one, missing, two});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has(r.out, one)) << r.out;
  EXPECT_FALSE(has(r.out, two)) << r.out;
  // rfind() from 0 can match only at the start, so the missing capture opens the output although
  // it is the second operand.
  EXPECT_EQ(r.out.rfind(missing + ": ", 0), 0u) << r.out;
  EXPECT_TRUE(has(r.out, "2 of 3 captures decode\n")) << r.out;
}

// The rectified capture of one that decodes is scantape's capture file;
// one that does not decode gets none, and says why.
TEST_F(CheckRunTest, RectifiedCapturesAreWrittenOnlyForThoseThatDecode) {
  const std::string one = capture("cap1.bmp", 1);
  // Not a picture: a BMP opens with the letters BM.
  std::vector<std::uint8_t> bytes(100, 7);
  const std::string junk = dir_.file("junk.bmp");
  ASSERT_TRUE(write_file(junk, bytes));
  const std::string out_dir = dir_.file("fixed");
  const RunResult r = run(streams_, {"--rectify", out_dir, one, junk});
  EXPECT_EQ(r.status, 1);
  std::vector<std::uint8_t> written;
  ASSERT_TRUE(read_file(out_dir + "/cap1.bmp", written));
  // The same bytes that capture() paints for frame 1.
  const std::array<std::uint8_t, 120> payload = {1, 2, 3, 250};
  EXPECT_TRUE(capture_bytes_decode(written, 1, payload));
  EXPECT_FALSE(file_exists(out_dir + "/junk.bmp"));
  EXPECT_TRUE(has(r.out, "  rectified: " + out_dir + "/cap1.bmp\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  rectified: none, the picture could not be read\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "1 of 2 captures decode\n")) << r.out;
}

TEST_F(CheckRunTest, AnOutputFolderThatCannotBeMadeStopsTheRun) {
  const std::string one = capture("cap1.bmp", 1);
  // A regular file in the parent's place keeps the folder from being made, whatever the user's
  // permissions.
  const std::string blocker = dir_.file("file");
  ASSERT_TRUE(write_file(blocker, {1}));
  const RunResult r = run(streams_, {"--overlay", blocker + "/sub", one});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err.rfind("scantape-check: cannot create " + blocker + "/sub: ", 0), 0u)
      << r.err;
}

// Two recordings of one name would write their pictures over each other:
// a usage error, before anything is checked.
TEST_F(CheckRunTest, TwoRecordingsOfOneNameAreRefusedWhenPicturesAreAsked) {
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n',
                                          ' ', 'i', 'm', 'a', 'g', 'e'};
  // The two names differ only in their extension, which does not keep the pictures' names apart.
  ASSERT_TRUE(write_file(dir_.file("rec.mkv"), text));
  const std::string other = dir_.file("rec.mp4");
  ASSERT_TRUE(write_file(other, text));
  const RunResult r =
      run(streams_, {"--overlay", dir_.file("o"), dir_.file("rec.mkv"), other});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The later operand is named first.
  EXPECT_EQ(r.err.rfind("scantape-check: " + other + " and " +
                            dir_.file("rec.mkv") + " would share the pictures ",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(has(r.err, "Try 'scantape-check --help'\n")) << r.err;
  // The refusal comes before the output folder is made.
  EXPECT_FALSE(file_exists(dir_.file("o")));
}

}  // namespace
