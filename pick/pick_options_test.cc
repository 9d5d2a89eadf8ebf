/*
 * Checks the command line's reader from outside. Tests of whole command lines go through parse(),
 * which adds the program name, and then look at the command, the text and the filled record;
 * parse_address() and k7_base_name() are called directly. Refusals are recognised by a fragment or
 * the start of their message, so the rest of the wording may change freely. The shots named are
 * just words here: no such files are made.
 */
#include "pick/pick_options.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companion/version_text.h"

namespace {

// The program name goes in before the pointers are taken, since inserting moves the strings.
// |words| is the function's own copy and lives until the parser has returned, which keeps the
// pointers valid.
ParsedCommandLine parse(std::vector<std::string> words, PickOptions& options) {
  words.insert(words.begin(), "scantape-pick");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parse_pick_options(static_cast<int>(argv.size()), argv.data(),
                            options);
}

TEST(PickOptionsTest, DefaultsAreCapThreeDigitsOneJobPerCore) {
  PickOptions options;
  // One shot is the least that can be parsed as a run, since SHOT is required.
  ASSERT_EQ(parse({"shots"}, options).command, PickCommand::kRun);
  EXPECT_EQ(options.prefix, "cap");
  EXPECT_EQ(options.digits, 3u);
  EXPECT_FALSE(options.force);
  EXPECT_FALSE(options.copy);
  EXPECT_EQ(options.jobs, 0u);
  EXPECT_EQ(options.shots, std::vector<std::string>{"shots"});
}

TEST(PickOptionsTest, ReadsEveryOptionInShortAndLongForm) {
  PickOptions options;
  // Zero digits, meaning no padding, is the lower end of the range; the long form below tries the
  // upper end, 255.
  ASSERT_EQ(
      parse({"-o", "out/c", "-d", "0", "-f", "-j", "3", "a", "b.bmp"}, options)
          .command,
      PickCommand::kRun);
  EXPECT_EQ(options.prefix, "out/c");
  EXPECT_EQ(options.digits, 0u);
  EXPECT_TRUE(options.force);
  EXPECT_EQ(options.jobs, 3u);
  EXPECT_EQ(options.shots, (std::vector<std::string>{"a", "b.bmp"}));

  PickOptions long_form;
  // After "--" even "-o" is a shot, which is how a file whose name starts with a dash can be
  // given.
  ASSERT_EQ(parse({"--output=x", "--digits", "255", "--force", "--copy",
                   "--jobs=1", "--", "-o"},
                  long_form)
                .command,
            PickCommand::kRun);
  EXPECT_EQ(long_form.prefix, "x");
  EXPECT_EQ(long_form.digits, 255u);
  EXPECT_TRUE(long_form.force);
  EXPECT_TRUE(long_form.copy);
  EXPECT_EQ(long_form.jobs, 1u);
  EXPECT_EQ(long_form.shots, std::vector<std::string>{"-o"});
}

TEST(PickOptionsTest, HelpAndVersionGoToStandardOutputTexts) {
  PickOptions options;
  const ParsedCommandLine help = parse({"--help"}, options);
  EXPECT_EQ(help.command, PickCommand::kHelp);
  // rfind() from position 0 can match only at the start, so this asks whether the text begins with
  // the usage line.
  EXPECT_EQ(help.text.rfind(pick_usage_line() + "\n", 0), 0u) << help.text;
  for (const char* option :
       {"-o, --output PREFIX", "-d, --digits DIGITS", "-f, --force", "--copy",
        "-j, --jobs JOBS", "--grid X,Y,W,H", "--version", "SHOT"})
    EXPECT_NE(help.text.find(option), std::string::npos) << option;
  EXPECT_EQ(parse({"-h"}, options).command, PickCommand::kHelp);

  // The form all three programs share: usage, one sentence, the options
  // aligned with a lower-case start and no full stop, the exit statuses,
  // the manual page.
  std::vector<std::string> lines;
  // Cuts the text at its line ends. A last line without one stops the test, as the loop could not
  // advance past it.
  for (std::size_t at = 0; at < help.text.size();) {
    const std::size_t end = help.text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the help ends with a line end";
    lines.push_back(help.text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], pick_usage_line());
  EXPECT_EQ(lines[1].back(), '.');
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Options:");
  // Group 3 is the description, and its position gives the column. Both choices of group 1, a
  // short option or blanks, are four characters wide, so long names line up. Leaving the full stop
  // out of the last classes refuses it anywhere in the description, not just at the end.
  const std::regex option_line(
      "  (-[a-z], |    )--[a-z0-9]+( [A-Z,]+)? +([a-z][^.]*[^.])");
  std::size_t line = 4;
  std::smatch::difference_type column = 0;
  for (; line < lines.size() && !lines[line].empty(); ++line) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(lines[line], match, option_line))
        << lines[line];
    // Without a match there is no group 3 to place; the failure is already noted, and the lines
    // that follow are still checked.
    if (match.empty()) continue;
    // The first option sets the column for the rest, 23 as the text stands. Zero can mean "not yet
    // set" because each matching line starts with two blanks.
    if (column == 0) column = match.position(3);
    EXPECT_EQ(match.position(3), column) << lines[line];
  }
  // The options start at index 4, so twelve of them put the blank line after them at index 16.
  EXPECT_EQ(line, 4 + 12u) << "twelve options";
  EXPECT_EQ(lines[line - 2], "  -h, --help           print this help and exit");
  EXPECT_EQ(lines[line - 1],
            "      --version        print the version and exit");
  // What remains is that blank line, the exit statuses and the pointer to the manual: 16 + 3 = 19
  // lines.
  ASSERT_EQ(lines.size(), line + 3);
  EXPECT_EQ(lines[line + 1].rfind("Exit status: 0 when ", 0), 0u);
  EXPECT_NE(lines[line + 1].find(", 1 when "), std::string::npos);
  EXPECT_NE(lines[line + 1].find(", 2 for a command line that cannot be used."),
            std::string::npos);
  EXPECT_EQ(lines[line + 2],
            "See the manual page scantape-pick(1) for everything.");

  // The version is given even when a shot stands beside the flag.
  const ParsedCommandLine version = parse({"--version", "shots"}, options);
  EXPECT_EQ(version.command, PickCommand::kVersion);
  EXPECT_EQ(version.text, std::string("scantape-pick ") + SCANTAPE_VERSION +
                              "\n" + kCopyrightLines + "\n");
}

TEST(PickOptionsTest, RefusesWhatScantapeCouldNotReadOrThatMakesNoSense) {
  struct Case {
    std::vector<std::string> words;
    const char* says;
  };
  // |says| is often the refused value itself, so that the user sees which word was wrong. The
  // first case has no words at all and must name the missing SHOT; "s", "-o" ends before the
  // option's value.
  const Case cases[] = {
      {{}, "SHOT"},
      {{"-d", "256", "s"}, "256"},
      {{"-d", "-1", "s"}, "-1"},
      {{"-d", "three", "s"}, "three"},
      {{"-j", "0", "s"}, "0"},
      {{"-o", "my shots/cap", "s"}, "my shots/cap"},
      {{"-o", "tab\tcap", "s"}, "blanks"},
      {{"-o", "", "s"}, "one word"},
      {{"-x", "s"}, "-x"},
      {{"--frobnicate", "s"}, "--frobnicate"},
      {{"s", "-o"}, "output"},
      {{"--grid", "1,2,3", "s"}, "1,2,3"},
      {{"--grid", "1,2,0,4", "s"}, "above 0"},
      {{"--grid", "", "s"}, "X,Y,W,H"},
      {{"--grid", "1;2;3;4", "s"}, "1;2;3;4"},
  };
  for (const Case& c : cases) {
    PickOptions options;
    // A prefix that is not the default shows that a refused command line leaves the caller's
    // record alone, even where some of its options could be read.
    options.prefix = "untouched";
    const ParsedCommandLine parsed = parse(c.words, options);
    std::string line;
    for (const std::string& w : c.words) line += "[" + w + "]";
    EXPECT_EQ(parsed.command, PickCommand::kUsageError) << line;
    EXPECT_NE(parsed.text.find(c.says), std::string::npos)
        << line << ": " << parsed.text;
    // The program prints this text after its own name as a single line, so no message may hold a
    // line end.
    EXPECT_EQ(parsed.text.find('\n'), std::string::npos) << parsed.text;
    EXPECT_EQ(options.prefix, "untouched") << line;
  }
}

TEST(PickOptionsTest, GridIsTheRectangleTheCellsCover) {
  PickOptions options;
  EXPECT_EQ(parse({"s"}, options).command, PickCommand::kRun);
  EXPECT_FALSE(options.grid_given);
  // The same record is used again: a successful parse replaces it whole. X and Y may be negative,
  // while W and H must be above 0.
  EXPECT_EQ(parse({"--grid", "12.5,-3,566.4,405.8", "s"}, options).command,
            PickCommand::kRun);
  EXPECT_TRUE(options.grid_given);
  // Exact comparison works as long as the text is read to the nearest double, which is also what
  // the literal here becomes.
  EXPECT_EQ(options.grid.x, 12.5);
  EXPECT_EQ(options.grid.y, -3);
  EXPECT_EQ(options.grid.width, 566.4);
  EXPECT_EQ(options.grid.height, 405.8);
}

// Every spelling of an address that the help names, and nothing else.
TEST(PickOptionsTest, AddressesAreDecimalOrHexadecimalAfterAPrefix) {
  // The upper limit is tried from both sides in both bases: 65535 and 0xFFFF pass, 65536 and
  // 0x10000 do not. The long row of nines would not fit in 32 bits and shows that a value cannot
  // wrap round into the range.
  const struct {
    const char* text;
    bool ok;
    std::uint16_t value;
  } cases[] = {{"8192", true, 8192},    {"0x2000", true, 8192},
               {"0X2000", true, 8192},  {"$2000", true, 8192},
               {"&H2000", true, 8192},  {"&habCD", true, 0xABCD},
               {"0", true, 0},          {"65535", true, 65535},
               {"0xFFFF", true, 65535}, {"65536", false, 0},
               {"0x10000", false, 0},   {"", false, 0},
               {"0x", false, 0},        {"$", false, 0},
               {"&H", false, 0},        {"2000h", false, 0},
               {"-1", false, 0},        {"+1", false, 0},
               {" 1", false, 0},        {"1a", false, 0},
               {"#2000", false, 0},     {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    // No case has the value 7, so finding it afterwards proves that a refused text wrote nothing.
    std::uint16_t address = 7;
    EXPECT_EQ(parse_address(c.text, address), c.ok) << c.text;
    EXPECT_EQ(address, c.ok ? c.value : 7) << c.text;
  }
}

TEST(PickOptionsTest, TheK7NameLosesOnlyAFinalK7) {
  EXPECT_EQ(k7_base_name("prog"), "prog");
  EXPECT_EQ(k7_base_name("prog.k7"), "prog");
  EXPECT_EQ(k7_base_name("my tape.k7"), "my tape");
  // A single call takes off a single extension.
  EXPECT_EQ(k7_base_name("prog.k7.k7"), "prog.k7");
  // With nothing before the extension, the name is kept, since removing it would leave no name.
  EXPECT_EQ(k7_base_name(".k7"), ".k7");
  EXPECT_EQ(k7_base_name("prog.K7"), "prog.K7");
}

TEST(PickOptionsTest, TheK7NeedsBothAddressesAndTheyNeedIt) {
  const struct {
    std::vector<std::string> words;
    const char* fault;
  } cases[] = {
      {{"--k7", "t", "--load", "1", "s"}, "--k7 needs --exec ADDR"},
      {{"--k7", "t", "--exec", "1", "s"}, "--k7 needs --load ADDR"},
      {{"--load", "1", "s"}, "--load goes with --k7 NAME"},
      {{"--exec", "1", "s"}, "--exec goes with --k7 NAME"},
      {{"--k7", "", "--load", "1", "--exec", "1", "s"},
       "--k7 needs a file name"},
      {{"--frames", "0", "s"}, "--frames"},
  };
  // The fault must open the message here, not merely occur in it. The --frames case is refused by
  // the parser's range check, the others by the checks made after parsing.
  for (const auto& c : cases) {
    PickOptions options;
    const ParsedCommandLine parsed = parse(c.words, options);
    EXPECT_EQ(parsed.command, PickCommand::kUsageError) << c.fault;
    EXPECT_EQ(parsed.text.rfind(c.fault, 0), 0u) << parsed.text;
  }
  PickOptions options;
  // Unlike the series prefix, a K7 name may hold blanks. $10 is read as 16 and &H20 as 32.
  ASSERT_EQ(parse({"--k7", "a b", "--load", "$10", "--exec", "&H20", "--frames",
                   "9", "s"},
                  options)
                .command,
            PickCommand::kRun);
  EXPECT_EQ(options.k7, "a b");
  EXPECT_EQ(options.load_address, 16);
  EXPECT_EQ(options.exec_address, 32);
  EXPECT_EQ(options.frames, 9u);
  // Asking for a K7 does not count as asking for the series: only -o does.
  EXPECT_FALSE(options.output_given);
}

}  // namespace
