// Runs the built scantape as a user would: answers on standard input, then
// checks standard output, standard error, the exit status and the K7 file.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/k7_parser.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string kBanner = "Scantape, by the Scantape developers\n";
const std::string kFirstPrompts =
    "Prefix name: Number of digits in number: Number of frames: ";
const std::string kK7Prompts = "K7 file name: Load address: Exec address: ";

Bytes random_data(std::size_t count, unsigned variant) {
  std::mt19937 generator(variant);
  Bytes data(count);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(generator() & 0xFF);
  return data;
}

class TransferTest : public testing::Test {
 protected:
  // Paints |frames| frames of random data as cap001.bmp, ...
  Bytes paint(int frames, unsigned digits = 3) {
    const Bytes data = random_data(static_cast<std::size_t>(frames) * 120, 99);
    EXPECT_EQ(paint_transfer(data, dir_.file("cap"), digits), frames);
    return data;
  }

  // A FIFO in place of a capture: opening it for reading would block the
  // program until the test's alarm kills it, so a run that ends normally
  // never opened it.
  void fifo(const std::string& name) {
    ASSERT_EQ(mkfifo(dir_.file(name).c_str(), 0600), 0) << name;
  }

  ChildResult run(const std::string& input, bool merge = false,
                  std::vector<std::string> arguments = {}, long size_limit = -1) {
    ChildRun child;
    child.program = SCANTAPE_PROGRAM;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.input = input;
    child.merge_streams = merge;
    child.file_size_limit = size_limit;
    child.timeout_seconds = 20;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    EXPECT_EQ(result.signal, 0) << "the program was killed, or opened a FIFO";
    return result;
  }

  Bytes k7(const std::string& name) {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

  ScratchDir dir_;
};

TEST_F(TransferTest, TransfersCapturesIntoAK7File) {
  const Bytes data = paint(3);
  const ChildResult r = run("cap\n3\n3\nprog\n8192\n8192\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kBanner + kFirstPrompts + "Recognition OK\n" + kK7Prompts +
                       "Wrote k7 file with parameters 8192,8551,8192\n");
  EXPECT_EQ(r.err, "");
  const ParsedK7 parsed = parse_k7(k7("prog.k7"));
  EXPECT_TRUE(parsed.well_formed);
  EXPECT_EQ(parsed.image, expected_load_image(data, 8192, 8192));
  EXPECT_EQ(k7("prog.k7").size(), 56u + 370u + 21u * 2u);
}

// Every slot of the transfer buffer, frame numbers up to 255.
TEST_F(TransferTest, LargestTransferFillsAll255Frames) {
  const Bytes data = paint(255);
  const ChildResult r = run("cap 3 255 full 0 65535");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind("Wrote")),
            "Wrote k7 file with parameters 0,30599,65535\n");
  const Bytes file = k7("full.k7");
  EXPECT_EQ(file.size(), 33207u);
  EXPECT_EQ(parse_k7(file).image, expected_load_image(data, 0, 65535));
}

TEST_F(TransferTest, AnswersTypedAheadOnOneLine) {
  const Bytes data = paint(2);
  const ChildResult r = run("cap 3 2 prog 8192 8192", false, {"--ignored", "x"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kBanner + kFirstPrompts + "Recognition OK\n" + kK7Prompts +
                       "Wrote k7 file with parameters 8192,8431,8192\n");
  EXPECT_EQ(k7("prog.k7").size(), 327u);
  EXPECT_EQ(parse_k7(k7("prog.k7")).image, expected_load_image(data, 8192, 8192));
}

// Each answer is given only once its prompt has arrived through the pipe,
// so a prompt left in a buffer stalls the run.
TEST_F(TransferTest, EveryPromptIsShownBeforeItsAnswerIsRead) {
  paint(1);
  ChildRun child;
  child.program = SCANTAPE_PROGRAM;
  child.working_dir = dir_.path();
  child.dialogue = {{"Prefix name: ", "cap"}, {"Number of digits in number: ", "3"},
                    {"Number of frames: ", "1"}, {"K7 file name: ", "prog"},
                    {"Load address: ", "1024"}, {"Exec address: ", "1030"}};
  ChildResult r;
  ASSERT_TRUE(run_child(child, r));
  EXPECT_FALSE(r.prompt_missing) << r.out;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kBanner + kFirstPrompts + "Recognition OK\n" + kK7Prompts +
                       "Wrote k7 file with parameters 1024,1143,1030\n");
}

TEST_F(TransferTest, NoFramesGiveAnEmptyLoadImage) {
  fifo("cap001.bmp");
  const ChildResult r = run("cap 3 0 prog 8192 8192");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kBanner + kFirstPrompts + "Recognition OK\n" + kK7Prompts +
                       "Wrote k7 file with parameters 8192,8191,8192\n");
  EXPECT_EQ(k7("prog.k7").size(), 87u);
}

TEST_F(TransferTest, FailureAtFrame3Of5StopsTheRun) {
  paint(2);
  Screen bad;
  bad.cells[500] = kPaintBorder;
  ASSERT_TRUE(write_file(dir_.file("cap003.bmp"), capture_bytes(bad)));
  fifo("cap004.bmp");
  fifo("cap005.bmp");
  const ChildResult r = run("cap 3 5 prog 8192 8192");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + kFirstPrompts);
  EXPECT_EQ(r.err, "Invalid color in pattern in file cap003.bmp\n");
  EXPECT_FALSE(file_exists(dir_.file("prog.k7")));
}

TEST_F(TransferTest, ExistingK7FileIsLeftAloneWhenAFrameFails) {
  ASSERT_TRUE(write_file(dir_.file("prog.k7"), Bytes(10, 0x42)));
  const ChildResult r = run("cap 3 1 prog 8192 8192");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "Error reading file cap001.bmp\n");
  EXPECT_EQ(k7("prog.k7"), Bytes(10, 0x42));
}

TEST_F(TransferTest, LinesKeepTheirOrderOnASharedPipe) {
  paint(1);
  ASSERT_TRUE(write_file(dir_.file("cap002.bmp"), Bytes(100, 0)));
  EXPECT_EQ(run("cap 3 2", true).out,
            kBanner + kFirstPrompts + "Error reading file cap002.bmp\n");
  EXPECT_EQ(run("cap 3 1 no/such/dir/prog 1 1", true).out,
            kBanner + kFirstPrompts + "Recognition OK\n" + kK7Prompts +
                "Unable to write k7 file\n");
}

TEST_F(TransferTest, OnlyTheLow8BitsOfTheDigitCountPad) {
  paint(1, 2);
  const ChildResult r = run("cap 258 1 prog 0 0");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(file_exists(dir_.file("prog.k7")));
}

TEST_F(TransferTest, AcceptsSignedAndExtremeAddresses) {
  paint(1);
  const ChildResult r = run("cap 3 1 prog +65535 -0");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind("Wrote")),
            "Wrote k7 file with parameters 65535,65654,0\n");
}

struct BadAnswerCase {
  const char* input;
  std::string out;  // after the banner
  std::string err;
};

void PrintTo(const BadAnswerCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class BadAnswerTest : public TransferTest,
                      public testing::WithParamInterface<BadAnswerCase> {};

// The run stops at the first answer it cannot use: one line on standard
// error, no later prompt, no capture opened, no K7 file written.
TEST_P(BadAnswerTest, EndsTheRunWithOneLine) {
  const BadAnswerCase c = GetParam();
  fifo("cap001.bmp");
  fifo("cap1.bmp");
  const ChildResult r = run(c.input);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.err, c.err + "\n");
  EXPECT_FALSE(file_exists(dir_.file("prog.k7")));
}

const std::string kPrefix = "Prefix name: ";
const std::string kDigits = kPrefix + "Number of digits in number: ";
const std::string kOk = kFirstPrompts + "Recognition OK\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, BadAnswerTest,
    testing::Values(
        BadAnswerCase{"", kPrefix, "No answer to \"Prefix name\": the input ended"},
        BadAnswerCase{"cap", kDigits,
                      "No answer to \"Number of digits in number\": the input ended"},
        BadAnswerCase{"cap three 1", kDigits,
                      "Invalid answer to \"Number of digits in number\": expected a "
                      "decimal number from 0 to 4294967295"},
        BadAnswerCase{"cap 3 -1", kFirstPrompts,
                      "Invalid answer to \"Number of frames\": expected a decimal "
                      "number from 0 to 4294967295"},
        BadAnswerCase{"cap 3 4294967296", kFirstPrompts,
                      "Invalid answer to \"Number of frames\": expected a decimal "
                      "number from 0 to 4294967295"},
        BadAnswerCase{"cap 3 256 prog 1 1", kFirstPrompts,
                      "Too many frames: 256 asked for, at most 255 frames (30600 "
                      "bytes) fit in one transfer"},
        BadAnswerCase{"cap 3 4294967295", kFirstPrompts,
                      "Too many frames: 4294967295 asked for, at most 255 frames "
                      "(30600 bytes) fit in one transfer"},
        BadAnswerCase{"cap 3 0", kOk + "K7 file name: ",
                      "No answer to \"K7 file name\": the input ended"},
        BadAnswerCase{"cap 3 0 prog 65536 0", kOk + "K7 file name: Load address: ",
                      "Invalid answer to \"Load address\": expected a decimal number "
                      "from 0 to 65535"},
        BadAnswerCase{"cap 3 0 prog 0x2000 0", kOk + kK7Prompts,
                      "Invalid answer to \"Exec address\": expected a decimal number "
                      "from 0 to 65535"},
        BadAnswerCase{"cap 3 0 prog 8192", kOk + kK7Prompts,
                      "No answer to \"Exec address\": the input ended"}));

TEST_F(TransferTest, K7FileThatCannotBeCreated) {
  const ChildResult r = run("cap 3 0 no/such/dir/prog 8192 8192");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts);
  EXPECT_EQ(r.err, "Unable to write k7 file\n");
}

TEST_F(TransferTest, FullDiskIsAFailureNotASummary) {
  paint(2);
  ASSERT_EQ(symlink("/dev/full", dir_.file("prog.k7").c_str()), 0);
  const ChildResult r = run("cap 3 2 prog 8192 8192");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts);
  EXPECT_EQ(r.err, "Unable to write k7 file\n");
}

TEST_F(TransferTest, FileSizeLimitCutsTheWriteAndFailsTheRun) {
  paint(3);
  for (long limit : {0L, 30L, 100L, 300L, 467L}) {
    const ChildResult r = run("cap 3 3 prog 8192 8192", false, {}, limit);
    EXPECT_EQ(r.exit_status, 1) << "limit " << limit;
    EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts) << "limit " << limit;
    EXPECT_EQ(r.err, "Unable to write k7 file\n") << "limit " << limit;
    EXPECT_LE(k7("prog.k7").size(), static_cast<std::size_t>(limit));
  }
  // One byte more than the limit that fails: the whole file.
  EXPECT_EQ(run("cap 3 3 prog 8192 8192", false, {}, 468).exit_status, 0);
  EXPECT_EQ(k7("prog.k7").size(), 468u);
}

}  // namespace
