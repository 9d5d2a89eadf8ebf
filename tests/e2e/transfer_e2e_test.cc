// Runs the built scantape as a user would: answers on standard input, then
// checks standard output, standard error, the exit status and the K7 file.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/address_sanitizer.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/k7_parser.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/small_mount.h"
#include "tests/support/windows_console.h"

namespace {

using namespace std::string_literals;

const std::string kBanner = "Scantape, by the Scantape developers\n";
const std::string kFirstPrompts =
    "Prefix name: Number of digits in number: Number of frames: ";
const std::string kK7Prompts = "K7 file name: Load address: Exec address: ";

// Tests that the Windows build cannot take under wine.
const WindowsSkip kWindowsSkips[] = {
    {"FileSizeLimitCutsTheWriteAndFailsTheRun",
     "RLIMIT_FSIZE would bind the wine server too, whenever the limited run "
     "is the one that starts it"},
    {"InterruptDuringTheWriteLeavesNoTemporaryFile",
     "the signal is injected into wine, not into the program it runs"},
    {"ShellFileSizeLimitFailsTheRunAndKeepsTheEarlierK7",
     "ulimit -f in the shell would bind the wine server too, whenever the "
     "limited run is the one that starts it"},
    {"RunningOutOfMemoryEndsTheRunWithOneLine",
     "wine reserves most of the address space as it starts, so RLIMIT_AS "
     "stops wine itself long before the program"},
};

class TransferTest : public testing::Test {
 protected:
  void SetUp() override { skip_listed_on_windows(kWindowsSkips); }

  // Paints |frames| frames of random data as cap001.bmp, ...
  Bytes paint(int frames, unsigned digits = 3) {
    const Bytes data = random_bytes(static_cast<std::size_t>(frames) * 120, 99);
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
                  std::vector<std::string> arguments = {},
                  long size_limit = -1) {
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
    accept_console_line_ends(result);
    EXPECT_EQ(result.signal, 0) << "the program was killed, or opened a FIFO";
    return result;
  }

  // Runs with standard input read from |path|, or with its address space
  // limited to |limit| bytes.
  ChildResult run_from(const std::string& path, const std::string& input = "",
                       long limit = -1) {
    ChildRun child;
    child.program = SCANTAPE_PROGRAM;
    child.working_dir = dir_.path();
    child.input_path = path;
    child.input = input;
    child.address_space_limit = limit;
    child.timeout_seconds = 20;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    return result;
  }

  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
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
  const ChildResult r =
      run("cap 3 2 prog 8192 8192", false, {"--ignored", "x"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kBanner + kFirstPrompts + "Recognition OK\n" + kK7Prompts +
                       "Wrote k7 file with parameters 8192,8431,8192\n");
  EXPECT_EQ(k7("prog.k7").size(), 327u);
  EXPECT_EQ(parse_k7(k7("prog.k7")).image,
            expected_load_image(data, 8192, 8192));
}

// Each answer is given only once its prompt has arrived through the pipe,
// so a prompt left in a buffer stalls the run.
TEST_F(TransferTest, EveryPromptIsShownBeforeItsAnswerIsRead) {
  paint(1);
  ChildRun child;
  child.program = SCANTAPE_PROGRAM;
  child.working_dir = dir_.path();
  child.dialogue = {
      {"Prefix name: ", "cap"},    {"Number of digits in number: ", "3"},
      {"Number of frames: ", "1"}, {"K7 file name: ", "prog"},
      {"Load address: ", "1024"},  {"Exec address: ", "1030"}};
  ChildResult r;
  ASSERT_TRUE(run_child(child, r));
  accept_console_line_ends(r);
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

void PrintTo(const BadAnswerCase& c, std::ostream* os) {
  *os << '"' << c.input << '"';
}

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
        BadAnswerCase{"", kPrefix,
                      "No answer to \"Prefix name\": the input ended"},
        BadAnswerCase{
            "cap", kDigits,
            "No answer to \"Number of digits in number\": the input ended"},
        BadAnswerCase{
            "cap three 1", kDigits,
            "Invalid answer to \"Number of digits in number\": expected a "
            "decimal number from 0 to 4294967295"},
        BadAnswerCase{
            "cap 3 -1", kFirstPrompts,
            "Invalid answer to \"Number of frames\": expected a decimal "
            "number from 0 to 4294967295"},
        BadAnswerCase{
            "cap 3 4294967296", kFirstPrompts,
            "Invalid answer to \"Number of frames\": expected a decimal "
            "number from 0 to 4294967295"},
        BadAnswerCase{
            "cap 3 256 prog 1 1", kFirstPrompts,
            "Too many frames: 256 asked for, at most 255 frames (30600 "
            "bytes) fit in one transfer"},
        BadAnswerCase{
            "cap 3 4294967295", kFirstPrompts,
            "Too many frames: 4294967295 asked for, at most 255 frames "
            "(30600 bytes) fit in one transfer"},
        BadAnswerCase{"cap 3 0", kOk + "K7 file name: ",
                      "No answer to \"K7 file name\": the input ended"},
        BadAnswerCase{
            "cap 3 0 prog 65536 0", kOk + "K7 file name: Load address: ",
            "Invalid answer to \"Load address\": expected a decimal number "
            "from 0 to 65535"},
        BadAnswerCase{
            "cap 3 0 prog 0x2000 0", kOk + kK7Prompts,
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

// The K7 file is asked for on a small tmpfs that an earlier K7 file of the
// same name partly fills: the new one runs out of room, or the disk is
// read-only. Either way the earlier file stays as it was and nothing else
// is left on the disk.
TEST_F(TransferTest, FullDiskIsAFailureNotASummary) {
  paint(100);
  const Bytes earlier = random_bytes(4096, 7);
  for (const bool read_only : {false, true}) {
    const std::string disk = dir_.file(read_only ? "ro" : "disk");
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    // Three pages: a 13170-byte K7 file does not fit beside the earlier one,
    // nor in its place.
    SmallMount mount(disk, 3 * 4096);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    ASSERT_TRUE(write_file(disk + "/prog.k7", earlier));
    if (read_only) {
      ASSERT_TRUE(mount.make_read_only());
    }
    const ChildResult r =
        run("cap 3 100 " + disk.substr(dir_.path().size() + 1) + "/prog 1 1");
    EXPECT_EQ(r.exit_status, 1) << "read-only " << read_only;
    EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts);
    EXPECT_EQ(r.err, "Unable to write k7 file\n");
    Bytes kept;
    EXPECT_TRUE(read_file(disk + "/prog.k7", kept));
    EXPECT_EQ(kept, earlier) << "read-only " << read_only;
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
      left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"prog.k7"});
  }
}

TEST_F(TransferTest, FileSizeLimitCutsTheWriteAndFailsTheRun) {
  paint(3);
  for (long limit : {0L, 30L, 100L, 300L, 467L}) {
    const ChildResult r = run("cap 3 3 prog 8192 8192", false, {}, limit);
    EXPECT_EQ(r.exit_status, 1) << "limit " << limit;
    EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts) << "limit " << limit;
    EXPECT_EQ(r.err, "Unable to write k7 file\n") << "limit " << limit;
    // Not even a part of the file, under any name.
    EXPECT_FALSE(file_exists(dir_.file("prog.k7"))) << "limit " << limit;
    EXPECT_EQ(files(),
              (std::set<std::string>{"cap001.bmp", "cap002.bmp", "cap003.bmp"}))
        << "limit " << limit;
  }
  // One byte more than the limit that fails: the whole file.
  EXPECT_EQ(run("cap 3 3 prog 8192 8192", false, {}, 468).exit_status, 0);
  EXPECT_EQ(k7("prog.k7").size(), 468u);
}

struct ShellLimitCase {
  int blocks;  // of 512 bytes, as ulimit -f counts them
};

void PrintTo(const ShellLimitCase& c, std::ostream* os) {
  *os << "ulimit -f " << c.blocks;
}

class ShellLimitTest : public TransferTest,
                       public testing::WithParamInterface<ShellLimitCase> {};

// As a shell user meets the limit: SIGXFSZ at its default disposition,
// which kills a program that does not see to it. The run fails with one
// line instead, and an earlier K7 file of that name stays as it was.
TEST_P(ShellLimitTest, ShellFileSizeLimitFailsTheRunAndKeepsTheEarlierK7) {
  paint(10);  // a K7 file of 1371 bytes
  const Bytes earlier = random_bytes(3000, 5);
  ASSERT_TRUE(write_file(dir_.file("prog.k7"), earlier));
  ChildRun child;
  child.program = "/bin/sh";
  child.arguments = {
      "-c",
      "ulimit -f " + std::to_string(GetParam().blocks) + " && exec \"$0\"",
      SCANTAPE_PROGRAM};
  child.working_dir = dir_.path();
  child.input = "cap 3 10 prog 8192 8192";
  child.default_signals = true;
  child.timeout_seconds = 20;
  ChildResult r;
  ASSERT_TRUE(run_child(child, r));
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts);
  EXPECT_EQ(r.err, "Unable to write k7 file\n");
  EXPECT_EQ(k7("prog.k7"), earlier);
  std::set<std::string> expected = {"prog.k7"};
  for (int n = 1; n <= 10; ++n)
    expected.insert(numbered_name("cap", static_cast<unsigned>(n), 3));
  EXPECT_EQ(files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, ShellLimitTest,
                         testing::Values(ShellLimitCase{0}, ShellLimitCase{1},
                                         ShellLimitCase{2}));

// The new file takes the place of a K7 name that is a symbolic link; the
// file it pointed to is not written.
TEST_F(TransferTest, K7NameThatIsALinkIsReplacedNotWrittenThrough) {
  const Bytes data = paint(1);
  const Bytes victim = {'k', 'e', 'e', 'p', '\n'};
  ASSERT_TRUE(write_file(dir_.file("victim"), victim));
  ASSERT_EQ(symlink("victim", dir_.file("prog.k7").c_str()), 0);
  const ChildResult r = run("cap 3 1 prog 8192 8192");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.file("prog.k7")));
  EXPECT_EQ(parse_k7(k7("prog.k7")).image,
            expected_load_image(data, 8192, 8192));
  EXPECT_EQ(k7("victim"), victim);
  EXPECT_EQ(files(),
            (std::set<std::string>{"cap001.bmp", "prog.k7", "victim"}));
}

class InterruptTest : public TransferTest,
                      public testing::WithParamInterface<int> {};

// strace sends the signal as the K7 file is being written: on the tenth
// write request, after the eight of the dialogue and the first leader.
// The run ends by that signal, the temporary file is gone and the earlier
// K7 file is as it was.
TEST_P(InterruptTest, InterruptDuringTheWriteLeavesNoTemporaryFile) {
#ifdef SCANTAPE_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, whose runtime makes write "
                  "requests of its own, so the tenth is not the K7 file's";
#endif
  const std::string strace = "/usr/bin/strace";
  if (!std::filesystem::exists(strace)) GTEST_SKIP() << "no " << strace;
  const int signal_number = GetParam();
  paint(3);
  const Bytes earlier = random_bytes(500, 3);
  ASSERT_TRUE(write_file(dir_.file("prog.k7"), earlier));
  ChildRun child;
  child.program = strace;
  child.arguments = {
      "-o",
      "/dev/null",
      "-e",
      "trace=write",
      "-e",
      "inject=write:signal=" + std::to_string(signal_number) + ":when=10",
      SCANTAPE_PROGRAM};
  child.working_dir = dir_.path();
  child.input = "cap 3 3 prog 8192 8192";
  child.default_signals = true;
  child.timeout_seconds = 20;
  ChildResult r;
  ASSERT_TRUE(run_child(child, r));
  if (r.exit_status == 1 && r.out.empty())
    GTEST_SKIP() << "strace cannot trace here: " << r.err;
  EXPECT_EQ(r.signal, signal_number) << "status " << r.exit_status << r.err;
  EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts);
  EXPECT_EQ(k7("prog.k7"), earlier);
  EXPECT_EQ(files(), (std::set<std::string>{"cap001.bmp", "cap002.bmp",
                                            "cap003.bmp", "prog.k7"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP));

const std::string kHelpText =
    "Usage: scantape [--help | --version]\n"
    "Asks six questions on standard input, then turns the numbered screen\n"
    "captures they name into a K7 cassette image.\n"
    "\n"
    "Options:\n"
    "      --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when the K7 file was written in full, 1 when it was not.\n"
    "See the manual page scantape(1) for everything.\n";

// Printed at once, without the dialogue: no answer is read, no capture
// opened and no file written.
TEST_F(TransferTest, HelpAndVersionPrintAndExit) {
  fifo("cap001.bmp");
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"--help"}, kHelpText},
      {{"--help", "--version"}, kHelpText},
      {{"--version"}, "scantape " SCANTAPE_VERSION "\n"},
      {{"--version", "x"}, "scantape " SCANTAPE_VERSION "\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = run("cap 3 1 prog 8192 8192", false, c.arguments);
    EXPECT_EQ(r.exit_status, 0) << c.arguments[0];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), std::set<std::string>{"cap001.bmp"});
  }
}

// Only --help and --version as the first argument are options; any other
// command line is ignored and the transfer runs.
TEST_F(TransferTest, OtherArgumentsAreIgnored) {
  paint(1);
  const std::vector<std::string> command_lines[] = {
      {"-h"}, {"--helpful"}, {"--version=2"}, {"-V"}, {"x", "--help"}, {""}};
  for (const auto& arguments : command_lines) {
    std::filesystem::remove(dir_.file("prog.k7"));
    const ChildResult r = run("cap 3 1 prog 8192 8192", false, arguments);
    EXPECT_EQ(r.exit_status, 0) << arguments.back();
    EXPECT_EQ(r.out, kBanner + kOk + kK7Prompts +
                         "Wrote k7 file with parameters 8192,8311,8192\n")
        << arguments.back();
    EXPECT_TRUE(file_exists(dir_.file("prog.k7"))) << arguments.back();
  }
}

// Standard input that fails to read is not taken for its end.
TEST_F(TransferTest, InputThatCannotBeReadIsNotTakenForItsEnd) {
  fifo("cap001.bmp");
  const ChildResult r = run_from(dir_.path());  // a directory
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + kPrefix);
  EXPECT_EQ(r.err,
            "No answer to \"Prefix name\": the input could not be read\n");
}

struct NameCase {
  std::string input;
  std::string out;  // after the banner
  std::string err;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.input.size() << " bytes: \"";
  for (char ch : c.input.substr(0, 40))
    *os << (ch == '\0' ? "\\0" : std::string(1, ch));
  *os << '"';
}

class NameAnswerTest : public TransferTest,
                       public testing::WithParamInterface<NameCase> {};

// A name that no path can hold ends the run before any file is opened: a
// name with a NUL byte would be cut at it and name another file, and a name
// longer than 32767 bytes cannot be opened at all.
TEST_P(NameAnswerTest, NameNoPathCanHoldEndsTheRun) {
  const NameCase c = GetParam();
  const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};
  ASSERT_TRUE(write_file(dir_.file("victim"), precious));
  // What a prefix cut at its NUL would open.
  fifo("shot");
  fifo("shot001.bmp");
  const ChildResult r = run(c.input);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.err, c.err + "\n");
  EXPECT_EQ(k7("victim"), precious);
  EXPECT_EQ(files(), (std::set<std::string>{"shot", "shot001.bmp", "victim"}));
}

const std::string kLongest(32767, 'w');
const std::string kTooLong(32768, 'w');

INSTANTIATE_TEST_SUITE_P(
    Names, NameAnswerTest,
    testing::Values(
        NameCase{"x 3 0 victim\0 8192 8192\n"s, kOk + "K7 file name: ",
                 "Invalid answer to \"K7 file name\": a name cannot hold a "
                 "NUL byte"},
        NameCase{"x 3 0 vic\0tim 8192 8192"s, kOk + "K7 file name: ",
                 "Invalid answer to \"K7 file name\": a name cannot hold a "
                 "NUL byte"},
        NameCase{"shot\0 3 1 prog 8192 8192"s, kPrefix,
                 "Invalid answer to \"Prefix name\": a name cannot hold a "
                 "NUL byte"},
        NameCase{"\0shot 3 1"s, kPrefix,
                 "Invalid answer to \"Prefix name\": a name cannot hold a "
                 "NUL byte"},
        NameCase{kTooLong + " 3 1 prog 8192 8192", kPrefix,
                 "Invalid answer to \"Prefix name\": longer than 32767 bytes"},
        NameCase{"x 3 0 " + kTooLong + " 8192 8192", kOk + "K7 file name: ",
                 "Invalid answer to \"K7 file name\": longer than 32767 "
                 "bytes"},
        // The longest word is an answer: the file it names then fails to
        // open, as any file may.
        NameCase{kLongest + " 0 1 prog 8192 8192", kFirstPrompts,
                 "Error reading file " + kLongest + "1.bmp"},
        NameCase{"x 3 0 " + kLongest + " 8192 8192", kOk + kK7Prompts,
                 "Unable to write k7 file"}));

// An answer without end is refused once it passes the bound, and the rest
// of it is never read: memory stays as small as in a run of a few bytes.
TEST_F(TransferTest, EndlessAnswerIsRefusedInSmallMemory) {
  // 8 MiB from a file, written a piece at a time: the test holds none of it
  // in its own memory, which a child counts as its own until it starts the
  // program.
  {
    std::ofstream endless(dir_.file("endless"), std::ios::binary);
    const std::string piece(64 << 10, 'z');
    for (int i = 0; i < 128; ++i) endless << piece;
    ASSERT_TRUE(endless.flush());
  }
  const ChildResult small = run("cap");
  ASSERT_EQ(small.exit_status, 1);
  const ChildResult endless[] = {run_from("/dev/zero"),
                                 run_from(dir_.file("endless"))};
  for (const ChildResult& r : endless) {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, kBanner + kPrefix);
    EXPECT_EQ(r.err,
              "Invalid answer to \"Prefix name\": longer than 32767 bytes\n");
    EXPECT_LT(r.max_rss_kib, small.max_rss_kib + 1024)
        << "peak RSS of a run on 3 bytes: " << small.max_rss_kib << " KiB";
  }
}

// Wherever memory runs out, the run ends with one line on standard error
// and status 1, never with an abort, and claims no K7 file. The limit on
// the address space climbs a page at a time from where the program can
// just start to where the whole transfer fits.
TEST_F(TransferTest, RunningOutOfMemoryEndsTheRunWithOneLine) {
#ifdef SCANTAPE_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, which cannot run under a "
                  "limit on address space";
#endif
  const Bytes data = paint(2);
  const std::string input = "cap 3 2 prog 8192 8192";
  // Below some limit the kernel or the dynamic loader cannot map the
  // program at all: it is killed, or the loader exits with 127, before the
  // program prints anything.
  const auto not_started = [](const ChildResult& r) {
    return r.out.empty() && (r.signal != 0 || r.exit_status == 127);
  };
  constexpr long kPage = 4096;
  constexpr long kCoarseStep = 256 * kPage;
  constexpr long kMostTried = 256L << 20;

  long limit = kCoarseStep;
  while (limit < kMostTried && not_started(run_from("", input, limit)))
    limit += kCoarseStep;
  std::set<std::string> lines;
  bool started = false;
  bool written = false;
  for (limit -= kCoarseStep; limit < kMostTried && !written; limit += kPage) {
    const ChildResult r = run_from("", input, limit);
    if (!started && not_started(r)) continue;
    // From here on, every run must end as a run of the program ends.
    started = true;
    ASSERT_EQ(r.signal, 0) << "limit " << limit << ": " << r.err;
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1)
        << "limit " << limit << ": status " << r.exit_status << ": " << r.err;
    if (r.exit_status == 0) {
      EXPECT_EQ(r.err, "") << "limit " << limit;
      EXPECT_EQ(r.out.substr(r.out.rfind("Wrote")),
                "Wrote k7 file with parameters 8192,8431,8192\n");
      EXPECT_EQ(parse_k7(k7("prog.k7")).image,
                expected_load_image(data, 8192, 8192));
      written = true;
      continue;
    }
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
        << "limit " << limit << ": " << r.err;
    ASSERT_EQ(r.err.back(), '\n') << "limit " << limit << ": " << r.err;
    EXPECT_EQ(r.out.find("Wrote"), std::string::npos) << "limit " << limit;
    lines.insert(r.err);
  }
  EXPECT_TRUE(written) << "no limit up to " << kMostTried
                       << " bytes was enough";
  // Both ways of running out were met on the way: a failed allocation
  // caught where it happens, and one that ends the whole run.
  EXPECT_EQ(lines.count("Not enough memory to read file cap001.bmp\n"), 1u);
  EXPECT_EQ(lines.count("Not enough memory to complete the transfer\n"), 1u);
}

}  // namespace
