// Runs the built companions as a user of each system would: operands with
// wildcards, /? for help, and the command lines they print pasted into the
// system's command interpreter (sh natively; cmd under wine for the
// Windows build).

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

// A payload whose cells vary, as a real transfer's do.
std::array<std::uint8_t, 120> payload() {
  std::array<std::uint8_t, 120> p;
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return p;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class PlatformHabitsTest : public testing::Test {
 protected:
  ChildResult run(const std::string& program, std::vector<std::string> words,
                  const std::string& input = "") {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(words);
    child.working_dir = dir_.path();
    child.input = input;
    child.timeout_seconds = 60;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    return result;
  }
  void save_frames(const std::string& folder, int count) {
    std::filesystem::create_directories(dir_.file(folder));
    std::array<std::uint8_t, 120> bytes = payload();
    for (int n = 1; n <= count; ++n) {
      bytes[0] = static_cast<std::uint8_t>(n);
      const std::string name = folder + "/cap" + std::to_string(n) + ".bmp";
      ASSERT_TRUE(write_file(dir_.file(name),
                             capture_bytes(frame_screen(
                                 bytes.data(), static_cast<std::uint8_t>(n)))))
          << name;
    }
  }
  ScratchDir dir_;
};

// A wildcard operand is expanded by the program itself on Windows, where no
// shell does it; elsewhere the shell has done it already, so a word that
// reaches the program with its * is a name like any other.
TEST_F(PlatformHabitsTest, WildcardOperandsAreExpandedOnlyOnWindows) {
  save_frames("shots", 3);
  const std::string pattern = kWindowsConsole ? "shots\\*.bmp" : "shots/*.bmp";
  const struct {
    const char* program;
    std::vector<std::string> words;
    std::string expanded, literal;  // said on standard output or error
  } cases[] = {
      {SCANTAPE_CHECK_PROGRAM,
       {pattern},
       "3 of 3 captures decode",
       "0 of 1 capture decodes"},
      {SCANTAPE_PICK_PROGRAM,
       {"-o", "series", pattern},
       "Judged 3 shots",
       "scantape-pick: cannot be read: " + pattern},
  };
  for (const auto& c : cases) {
    const ChildResult r = run(c.program, c.words);
    const std::string said = r.out + r.err;
    if (kWindowsConsole) {
      EXPECT_EQ(r.exit_status, 0) << said;
      EXPECT_TRUE(has(said, c.expanded)) << said;
    } else {
      EXPECT_EQ(r.exit_status, 1) << said;
      EXPECT_TRUE(has(said, c.literal)) << said;
    }
  }
  // scantape-pick wrote the series from the expanded names.
  EXPECT_EQ(file_exists(dir_.file("series001.bmp")), kWindowsConsole);
  EXPECT_EQ(file_exists(dir_.file("series003.bmp")), kWindowsConsole);
}

// /? asks a Windows program for help; elsewhere it is the file ? in the
// root folder, which is not there.
TEST_F(PlatformHabitsTest, SlashQuestionMarkIsHelpOnWindows) {
  const struct {
    const char* program;
    std::vector<std::string> words;
    const char* usage;
  } cases[] = {
      {SCANTAPE_CHECK_PROGRAM, {"/?"}, "Usage: scantape-check "},
      {SCANTAPE_CHECK_PROGRAM,
       {"--frame", "1", "/?"},
       "Usage: scantape-check "},
      {SCANTAPE_PICK_PROGRAM, {"/?"}, "Usage: scantape-pick "},
  };
  for (const auto& c : cases) {
    const ChildResult r = run(c.program, c.words);
    if (kWindowsConsole) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
      EXPECT_FALSE(has(r.out + r.err, "Usage:")) << r.out << r.err;
      EXPECT_TRUE(has(r.out + r.err, "/?")) << r.out << r.err;
    }
  }
}

// The ffmpeg line printed for a picture of another size, pasted into the
// system's interpreter, gives ffmpeg the file names as they are, whatever
// characters they hold.
TEST_F(PlatformHabitsTest, PrintedLinesReachTheProgramWordForWord) {
  const SimulatedFrame frame =
      render_screen(frame_screen(payload().data(), 1), 720, 576,
                    {92, 84, 566, 400}, Resampling::kBilinear);
  const std::string names[] = {"plain.png", "two words.png", "a&b (1).png",
                               "100% ^x.png", "it's.png"};
  for (const std::string& name : names) {
    ASSERT_TRUE(write_file(dir_.file(name), png_file(frame))) << name;
    const ChildResult r = run(SCANTAPE_CHECK_PROGRAM, {name});
    std::size_t at = r.out.find("\nffmpeg ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line =
        r.out.substr(at + 1, r.out.find('\n', at + 1) - at);
    const ChildResult pasted =
        run(SCANTAPE_COMMAND_LINE_TOOL, {"run", "ffmpeg"}, line);
    EXPECT_EQ(pasted.exit_status, 0) << line << pasted.err;
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(pasted.out.rfind("[-y]\n[-f]\n[png_pipe]\n", 0), 0u)
        << line << pasted.out;
    EXPECT_TRUE(has(pasted.out, "[-i]\n[file:" + name + "]\n[-vf]\n"))
        << line << pasted.out;
    EXPECT_TRUE(
        has(pasted.out, "\n[-update]\n[1]\n[file:" + stem + "-aligned.bmp]\n"))
        << line << pasted.out;
    EXPECT_EQ(std::count(pasted.out.begin(), pasted.out.end(), '\n'), 14)
        << line << pasted.out;
  }
}

}  // namespace
