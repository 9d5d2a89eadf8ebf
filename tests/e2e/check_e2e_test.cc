// Runs the built scantape-check as a user would, on painted captures, and
// checks what it prints, its exit status and the overlay pictures it writes.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/sampling_grid.h"
#include "check/overlay.h"
#include "companion/version_text.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

using Capture = std::vector<std::uint8_t>;

// |text| as one word for a POSIX shell.
std::string quoted(const std::string& text) {
  // A single-quoted word cannot hold a quote itself, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'. An empty text gives '', which the shell
  // still passes on as an argument.
  std::string word = "'";
  for (char c : text)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// |text|, whose words are quoted for a POSIX shell in single quotes, as
// the program writes it for the host's interpreter: the Windows build
// writes them in double quotes for cmd. For words that hold no quote, no
// % and no backslash.
std::string host_words(std::string text) {
  if (kWindowsConsole) std::replace(text.begin(), text.end(), '\'', '"');
  return text;
}

// Many calls pass a part that starts or ends with a line end, to pin it to the start or end of a
// printed line. An empty |part| is found in every text.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The verdict line of capture |name| and the indented lines after it.
std::string section(const std::string& out, const std::string& name) {
  // The last line that starts with the name counts. The first line of the output has no line end
  // before it, so a failed search falls back to position 0, and the comparison below then tells
  // whether the name really stands there.
  std::size_t start = out.rfind("\n" + name + ": ");
  start = start == std::string::npos ? 0 : start + 1;
  if (out.compare(start, name.size() + 2, name + ": ") != 0) return "";
  // The section grows while the line after the current line end starts with a space. A section
  // that ends the output without a line end leaves |end| at npos, and the rest of the text is
  // taken.
  std::size_t end = out.find('\n', start);
  while (end != std::string::npos && end + 1 < out.size() &&
         out[end + 1] == ' ')
    end = out.find('\n', end + 1);
  return out.substr(start, end == std::string::npos ? end : end + 1 - start);
}

// Byte i is 37 i + 11 modulo 256: byte 0 is 11, byte 7 is 270 - 256 = 14. As 37 is odd, the 120
// bytes all differ, so two payload bytes read in each other's place would show.
std::array<std::uint8_t, 120> payload() {
  std::array<std::uint8_t, 120> p;
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return p;
}

// The tests that cannot run on Windows, each with the reason. The names repeat those of the tests
// below as plain strings, which the compiler does not compare with them: a test that is renamed
// needs its entry here renamed too.
const WindowsSkip kWindowsSkips[] = {
    {"NamesWithControlCharactersAreShownEscapedAndNeverInACommand",
     "no Windows file name holds a control character"},
    {"FifosAndProcessSubstitutionsGetScantapesVerdict",
     "FIFOs and process substitution need a POSIX system"},
    {"TheCentringLineStepsRoundABadPixelAndIsShownToWork",
     "the ffmpeg line is quoted for a POSIX shell"},
    {"EveryCaptureChainGetsAnFfmpegLineThatScantapeDecodes",
     "the ffmpeg line is quoted for a POSIX shell"},
    {"BookkeepingFaultsAreReadButAShortFileIsNot",
     "the ffmpeg line is quoted for a POSIX shell"},
    {"RectifiedCapturesDecodeWithScantape",
     "scantape is run through a POSIX shell here"},
    {"AShiftedCaptureIsCentredByThePrintedFfmpegLine",
     "the ffmpeg line is quoted for a POSIX shell, and the awkward capture "
     "name holds a colon, which no Windows file name can"},
    {"OverlaysNeverReplaceACaptureNorFollowALink",
     "wine shows a symbolic link to a Windows program as the file it names, "
     "so the program cannot tell it from that file"},
    {"AnOverlayOnAFullDiskLeavesTheOldOneWhole",
     "a full disk is told in Windows' words under wine"},
};

// Each test gets its own fixture object and so its own scratch folder, in which the programs also
// run. That is why the tests name captures by bare relative names, both on the command line and in
// the reports they expect, and go through dir_.file() only when they touch a file themselves.
class CheckTest : public testing::Test {
 protected:
  void SetUp() override { skip_listed_on_windows(kWindowsSkips); }

  // Runs |program| in |dir|, or in the scratch folder when |dir| is empty. A child that cannot be
  // run fails the test but does not end it, as the function has a value to give back: the caller
  // goes on with whatever |result| holds then.
  ChildResult run(const std::string& program,
                  std::vector<std::string> arguments,
                  const std::string& dir = "") {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir.empty() ? dir_.path() : dir;
    child.timeout_seconds = 30;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    return result;
  }
  // The report goes through accept_console_line_ends() first, as the tests compare whole lines
  // that end in a plain "\n".
  ChildResult check(std::vector<std::string> arguments) {
    ChildResult result = run(SCANTAPE_CHECK_PROGRAM, std::move(arguments));
    accept_console_line_ends(result);
    return result;
  }
  // The payload is the same for every frame; only the frame number differs. Hence captures of
  // different frames have the same sum in their control blocks.
  Capture frame(std::uint8_t number) {
    return capture_bytes(frame_screen(payload().data(), number));
  }
  // A failed assertion leaves only this function, not the test that called it, so the test's later
  // checks still run and may fail in turn.
  void save(const std::string& name, const Capture& bytes) {
    ASSERT_TRUE(write_file(dir_.file(name), bytes)) << name;
  }
  // The rectangle of grid offsets that keeps every sample point in its own
  // painted cell, with the picture moved by (dx, dy).
  std::string window_words(int dx, int dy) {
    // One cell allows the offsets from its left edge less its sample point to its right edge less
    // that point; all cells together allow the largest of the lower limits to the smallest of the
    // upper ones. A moved picture moves both limits alike: -3 to 4 becomes 2 to 9 for dx = 5. The
    // 992 cells are the bits of 120 payload and 4 control bytes, 40 to a row, so cell 41 is row 1,
    // column 1, and the last row holds only 32.
    int left = -99, right = 99, top = -99, bottom = 99;
    for (int cell = 0; cell < 992; ++cell) {
      const CellArea a = cell_area(cell);
      const int x = kGridColumnX[static_cast<std::size_t>(cell % 40)];
      const int y = kGridRowY[static_cast<std::size_t>(cell / 40)];
      left = std::max(left, a.left - x + dx);
      right = std::min(right, a.right - x + dx);
      top = std::max(top, a.top - y + dy);
      bottom = std::min(bottom, a.bottom - y + dy);
    }
    // Spelled as the alignment line of the report is, since the tests look for this text in it as
    // it stands.
    return "dx " + std::to_string(left) + " to " + std::to_string(right) +
           ", dy " + std::to_string(top) + " to " + std::to_string(bottom);
  }
  ScratchDir dir_;
};

// Every reading fault of the acceptance table, with the fix named.
TEST_F(CheckTest, NamesEveryReadingFaultAndItsFix) {
  struct Case {
    std::string what;
    std::function<void(Capture&)> damage;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"png",
       [](Capture& c) {
         c.assign({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
       },
       {host_words("a PNG picture, not a BMP; convert it: convert 'png.png' "
                   "-resize '640x480!' "
                   "-type TrueColor 'BMP3:png.bmp', after renaming the "
                   "capture to 'png.png' so that it is kept\n")}},
      {"jpeg",
       [](Capture& c) {
         c.assign({0xFF, 0xD8, 0xFF, 0xE0, 0, 16});
       },
       {"a JPEG picture", host_words("convert 'jpeg.jpg'")}},
      {"gif",
       [](Capture& c) {
         c.assign({'G', 'I', 'F', '8', '9', 'a'});
       },
       {"a GIF picture", host_words("convert 'gif.gif'")}},
      {"bmp5",
       [](Capture& c) { put_le32(c, 14, 124); },
       {"header field header_size is 124, needs 40: ImageMagick's default "
        "BMP4/BMP5 header; write BMP3: convert"}},
      {"bmp4",
       [](Capture& c) { put_le32(c, 14, 108); },
       {"header_size is 108", "BMP3:"}},
      {"deep",
       [](Capture& c) { put_le16(c, 28, 32); },
       {"header field bit_count is 32, needs 24: 32 bits per pixel; write 24: "
        "ffmpeg -pix_fmt bgr24, or ImageMagick -type TrueColor"}},
      {"topdown",
       [](Capture& c) { put_le32(c, 22, static_cast<std::uint32_t>(-480)); },
       {"header field height is -480, needs 480: the picture is stored "
        "top-down"}},
      {"wide",
       [](Capture& c) { put_le32(c, 18, 800); },
       {"header field width is 800, needs 640: another picture size; scale it: "
        "ffmpeg -vf scale=640:480"}},
      {"several",
       [](Capture& c) {
         put_le32(c, 30, 1);
         put_le32(c, 46, 5);
         put_le32(c, 2, 7);
       },
       {"file_size is 7, needs 921654\n", "compression is 1, needs 0\n",
        "colours_used is 5, needs 0\n"}},
      {"short",
       [](Capture& c) { c.resize(1000); },
       {"the file has 1000 bytes, a capture needs 921654\n"}},
      {"stub",
       [](Capture& c) { c.resize(20); },
       {"the file has 20 bytes, a capture needs 921654\n"}},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    Capture bytes = frame(1);
    c.damage(bytes);
    save(c.what + ".bmp", bytes);
    names.push_back(c.what + ".bmp");
  }
  names.push_back("missing.bmp");
  const ChildResult r = check(names);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "");
  for (const Case& c : cases) {
    const std::string name = c.what + ".bmp";
    const std::string part = section(r.out, name);
    EXPECT_EQ(part.substr(0, part.find('\n')),
              name + ": Error reading file " + name);
    for (const std::string& said : c.said)
      EXPECT_TRUE(has(part, said)) << name << ": " << said;
  }
  EXPECT_TRUE(has(r.out,
                  "missing.bmp: Error reading file missing.bmp\n"
                  "  cannot open the file: No such file or directory\n"));
  EXPECT_TRUE(has(r.out, "\n0 of 12 captures decode\n"));
}

// A suggested command never writes its input, and writes the name that
// scantape reads; a header field is blamed only when it is the wrong one.
TEST_F(CheckTest, SuggestionsNeverOverwriteTheInputAndBlameTheRightField) {
  Capture png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0};
  save("x.png", png);
  Capture bmp5 = frame(1);
  put_le32(bmp5, 14, 124);
  save("deep.bmp", bmp5);
  Capture no_size = frame(1);
  put_le32(no_size, 34, 0);
  save("nosize.bmp", no_size);
  const ChildResult r = check({"x.png", "deep.bmp", "nosize.bmp"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(has(section(r.out, "x.png"),
                  host_words("convert it: convert 'x.png' -resize '640x480!' "
                             "-type TrueColor 'BMP3:x.bmp'\n")))
      << r.out;
  EXPECT_TRUE(has(section(r.out, "deep.bmp"),
                  host_words("write BMP3: convert 'deep-original.bmp' -resize "
                             "'640x480!' -type TrueColor 'BMP3:deep.bmp', "
                             "after renaming the capture to "
                             "'deep-original.bmp' so that it is kept\n")))
      << r.out;
  EXPECT_FALSE(has(r.out, "BMP3:x.png")) << r.out;
  EXPECT_FALSE(has(r.out, host_words("convert 'deep.bmp'"))) << r.out;
  const std::string part = section(r.out, "nosize.bmp");
  EXPECT_TRUE(has(part, "  header field image_size is 0, needs 921600\n"))
      << part;
  EXPECT_FALSE(has(part, "file_size")) << part;
  // Nothing was changed by the check itself.
  Capture after;
  ASSERT_TRUE(read_file(dir_.file("x.png"), after));
  EXPECT_EQ(after, png);
}

// A name that holds an escape sequence or a line end is shown escaped in
// every line, and no command line that would need it is printed.
TEST_F(CheckTest, NamesWithControlCharactersAreShownEscapedAndNeverInACommand) {
  const std::string shifted = "sh\x1b]0;owned\x07if\nted.bmp";
  save(shifted,
       shifted_capture_bytes(frame_screen(payload().data(), 1), 5, -3));
  const std::string png = "pi\x1b[2Jc.png";
  save(png, Capture{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
  const std::string missing = "gone\nfake.bmp: decodes as frame 1.bmp";
  const ChildResult r =
      check({"--overlay", "o\tver", "--", shifted, png, missing});
  EXPECT_EQ(r.exit_status, 1);
  for (const char c : {'\x1b', '\x07', '\t'})
    EXPECT_EQ(r.out.find(c), std::string::npos) << int{c} << r.out;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_FALSE(has(r.out, "\nfake.bmp")) << r.out;
  EXPECT_TRUE(has(r.out, "sh\\e]0;owned\\x07if\\nted.bmp: decodes as frame 1"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  overlay: o\\tver/sh\\e]0;owned\\x07if\\nted.png\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "pi\\e[2Jc.png: Error reading file pi\\e[2Jc.png\n"))
      << r.out;
  EXPECT_TRUE(
      has(r.out, "gone\\nfake.bmp: decodes as frame 1.bmp: Error reading file"))
      << r.out;
  EXPECT_FALSE(has(r.out, "ffmpeg ")) << r.out;
  EXPECT_FALSE(has(r.out, host_words("convert '"))) << r.out;
  EXPECT_TRUE(has(section(r.out, "sh\\e]0;owned\\x07if\\nted.bmp"),
                  "rename the file first"))
      << r.out;
  EXPECT_TRUE(has(section(r.out, "pi\\e[2Jc.png"), "rename the file first"))
      << r.out;
}

// A capture that arrives through a FIFO or a pipe cannot seek nor tell its
// length: it is read as a stream and judged as the file would be.
TEST_F(CheckTest, FifosAndProcessSubstitutionsGetScantapesVerdict) {
  save("good.bmp", frame(1));
  const std::string program = quoted(SCANTAPE_CHECK_PROGRAM);
  // Opening a FIFO waits for its other end, so both writers run in the background before the
  // program starts reading. The status is put in s before "wait", which would otherwise replace
  // it. The second writer passes on only 1000 bytes, and the verdict has to count them as it would
  // for a file of that length.
  const ChildResult fifo =
      run("/bin/sh", {"-c",
                      "mkfifo f && mkfifo g && { cat good.bmp > f & } && "
                      "{ head -c 1000 good.bmp > g & } && " +
                          program + " f g; s=$?; wait; exit $s"});
  EXPECT_EQ(fifo.exit_status, 1) << fifo.out << fifo.err;
  EXPECT_TRUE(has(fifo.out, "f: decodes as frame 1\n")) << fifo.out;
  EXPECT_TRUE(has(fifo.out,
                  "g: Error reading file g\n"
                  "  the file has 1000 bytes, a capture needs 921654\n"))
      << fifo.out;
  EXPECT_TRUE(has(fifo.out, "\n1 of 2 captures decode\n")) << fifo.out;

  // Only the second half needs bash, so the FIFOs have been judged by the time the test is
  // skipped.
  const ChildResult found = run("/bin/sh", {"-c", "command -v bash"});
  if (found.exit_status != 0)
    GTEST_SKIP() << "bash is not installed: no process substitution";
  // Quoted twice: the program's path for bash, then bash's whole command line for the outer shell.
  // Standard error is joined to the output, so that a complaint about seeking would be seen below.
  const ChildResult piped =
      run("/bin/sh",
          {"-c", "bash -c " + quoted(program + " --frame 1 <(cat good.bmp)") +
                     " 2>&1"});
  EXPECT_EQ(piped.exit_status, 0) << piped.out;
  EXPECT_TRUE(has(piped.out, ": decodes as frame 1\n")) << piped.out;
  EXPECT_FALSE(has(piped.out, "Operation not supported")) << piped.out;
  EXPECT_TRUE(has(piped.out, "\n1 of 1 capture decodes\n")) << piped.out;
}

// A cell's value comes from a single pixel, so repainting that pixel is enough to spoil the cell
// or to weaken it. Four runs cover an invalid cell, a wrong frame number, a plain success and a
// success with little margin; the last still ends with status 0.
TEST_F(CheckTest, ExplainsCellsControlBlockAndMargin) {
  Capture invalid = frame(3);
  set_capture_pixel(invalid, 107, 86, Rgb{200, 10, 0});  // cell 41
  save("invalid.bmp", invalid);
  // Blue is invalid from 128 on, so a blue of 115 leaves a margin of 128 - 115 = 13 levels. The
  // cell still reads as the 0 that was painted there.
  Capture fragile = frame(3);
  set_capture_pixel(fragile, 120, 73, Rgb{115, 10, 0});  // cell 2, a 0
  save("fragile.bmp", fragile);
  save("other.bmp", frame(4));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;
  };
  // The 120 payload bytes add up to 15132. The control error line gives this sum, its high byte
  // 59, its low byte 28 (59 x 256 + 28 = 15132) and then the stored frame number, so for other.bmp
  // it ends in "15132 59 28 4".
  const unsigned sum = [] {
    unsigned s = 0;
    for (std::uint8_t b : payload()) s += b;
    return s;
  }();
  const std::string control = std::to_string(sum) + " " +
                              std::to_string(sum >> 8) + " " +
                              std::to_string(sum & 0xFF);
  const Case cases[] = {
      {{"invalid.bmp"},
       1,
       {"invalid.bmp: Invalid color in pattern in file invalid.bmp\n",
        "  cells: 1 of 992 invalid\n",
        "    cell 41 (row 1, column 1, pixel x 107 y 86): blue 200, green 10, "
        "red 0; "
        "blue is 128 or more\n"}},
      {{"--frame", "3", "other.bmp"},
       1,
       {"other.bmp: Control sequence error in file other.bmp " + control +
            " 4\n",
        "stored frame 4, expected frame 3\n"}},
      {{"other.bmp"},
       0,
       {"other.bmp: decodes as frame 4\n", "1 of 1 capture decodes\n"}},
      {{"fragile.bmp"},
       0,
       {"fragile.bmp: decodes as frame 3, but is fragile\n",
        "  margin: 13 levels, the blue of cell 2 (row 0, column 2, pixel x 120 "
        "y 73): "
        "blue 115, green 10, red 0; fragile"}},
  };
  for (const Case& c : cases) {
    const ChildResult r = check(c.arguments);
    EXPECT_EQ(r.exit_status, c.status) << c.arguments.back() << r.out;
    for (const std::string& said : c.said)
      EXPECT_TRUE(has(r.out, said)) << said << r.out;
  }
}

// Of the four captures asked for, the first and last are right, the second holds frame 3 and the
// third does not exist. Both failures have to be reported and neither may end the run, which shows
// in the verdict on s04.bmp and in the 2 of 4.
TEST_F(CheckTest, SeriesGoesPastFailuresAndChecksEachAgainstItsNumber) {
  save("s01.bmp", frame(1));
  save("s02.bmp", frame(3));
  save("s04.bmp", frame(4));
  // With 258 the names have two digits, s01.bmp, just as with the 2 of the run further down.
  const ChildResult r = check({"--series", "s", "258", "4"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(has(r.out, "s01.bmp: decodes as frame 1\n"));
  EXPECT_TRUE(has(r.out, "s02.bmp: Control sequence error in file s02.bmp"));
  EXPECT_TRUE(has(r.out, "s03.bmp: Error reading file s03.bmp\n"));
  EXPECT_TRUE(has(r.out, "s04.bmp: decodes as frame 4\n"));
  EXPECT_TRUE(r.out.find("s01.bmp") < r.out.find("s02.bmp") &&
              r.out.find("s03.bmp:") < r.out.find("s04.bmp:"));
  EXPECT_TRUE(has(r.out, "\n2 of 4 captures decode\n"));
  // A count of 1 stops after s01.bmp, so the bad captures beyond it no longer affect the exit
  // status.
  const ChildResult all = check({"--series", "s", "2", "1"});
  EXPECT_EQ(all.exit_status, 0);
}

// Prints the line for a shifted capture, runs it, and checks the result with both programs. A
// shift of (5, -3) leaves the sample points within their cells, so the capture decodes as it is
// and the line only centres it.
TEST_F(CheckTest, AShiftedCaptureIsCentredByThePrintedFfmpegLine) {
  // The second name is awkward for each reader of the line: the dash looks like an option, the
  // quote and the space need quoting in the shell, and ffmpeg may take %d for a numbered series
  // and the text before a colon for a protocol.
  const std::string names[] = {"cap001.bmp", "-it's 5%d:x.bmp"};
  for (const std::string& name : names) {
    save(name, shifted_capture_bytes(frame_screen(payload().data(), 1), 5, -3));
    const ChildResult r = check({"--frame", "1", "--", name});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "  alignment: decodes with the grid moved by " +
                               window_words(5, -3)))
        << r.out;
    // The command stands on a line of its own, without indentation. The search finds the line end
    // before it: with that at 100 and the next at 180, the 79 characters from 101 on are the
    // command.
    const std::size_t at = r.out.find("\nffmpeg ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line =
        r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);

    const ChildResult found = run("/bin/sh", {"-c", "command -v ffmpeg"});
    if (found.exit_status != 0)
      GTEST_SKIP() << "ffmpeg is not installed: line not run";
    const ChildResult ran = run("/bin/sh", {"-c", line + " 2>&1"});
    ASSERT_EQ(ran.exit_status, 0) << line << "\n" << ran.out;
    // The last four characters, ".bmp", are cut off before the suffix is added: cap001.bmp gives
    // cap001-aligned.bmp.
    const std::string aligned =
        name.substr(0, name.size() - 4) + "-aligned.bmp";
    // Once centred, the capture must need no second round: its centre is (0, 0) and no further
    // command is printed.
    const ChildResult again = check({"--frame", "1", "--", aligned});
    EXPECT_EQ(again.exit_status, 0) << again.out;
    EXPECT_TRUE(has(again.out, "centre (0, 0)\n")) << again.out;
    EXPECT_FALSE(has(again.out, "ffmpeg")) << again.out;
  }
  // scantape itself accepts what ffmpeg wrote.
  Capture bytes;
  // scantape reads a series rather than a file name, so the capture is copied under a series name:
  // "al", three digits and one frame ask for al001.bmp.
  ASSERT_TRUE(read_file(dir_.file("cap001-aligned.bmp"), bytes));
  save("al001.bmp", bytes);
  ChildRun child;
  child.program = SCANTAPE_PROGRAM;
  child.working_dir = dir_.path();
  child.input = "al 3 1 out 0 0\n";
  ChildResult r;
  ASSERT_TRUE(run_child(child, r));
  accept_console_line_ends(r);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "Recognition OK\n"));
}

// One bad pixel where the centre of the decoding rectangle samples: the
// printed line moves the picture where it still decodes, and a second
// check of its result has nothing left to move.
TEST_F(CheckTest, TheCentringLineStepsRoundABadPixelAndIsShownToWork) {
  // The limits are worked out as in window_words(), but are needed here as numbers, to place the
  // bad pixel exactly at the centre of the rectangle.
  const int dx = 9, dy = 0;
  Capture bytes =
      shifted_capture_bytes(frame_screen(payload().data(), 1), dx, dy);
  int left = -99, right = 99, top = -99, bottom = 99;
  for (int cell = 0; cell < 992; ++cell) {
    const CellArea a = cell_area(cell);
    const int x = kGridColumnX[static_cast<std::size_t>(cell % 40)];
    const int y = kGridRowY[static_cast<std::size_t>(cell / 40)];
    left = std::max(left, a.left - x + dx);
    right = std::min(right, a.right - x + dx);
    top = std::max(top, a.top - y + dy);
    bottom = std::min(bottom, a.bottom - y + dy);
  }
  // The rectangle's centre, rounded down: where the grid's cell 0 samples.
  const auto down = [](int sum) {
    // Division in C++ rounds toward zero, so a negative sum needs its own branch to round down: -3
    // gives -((1 + 3) / 2) = -2, and 5 gives 2.
    return sum >= 0 ? sum / 2 : -((1 - sum) / 2);
  };
  // This is the pixel that cell 0 samples when the grid is moved to the centre. A blue of 200
  // makes the cell invalid there, so the plain centre cannot be what the printed line aims at.
  set_capture_pixel(bytes, kGridColumnX[0] + down(left + right),
                    kGridRowY[0] + down(top + bottom), Rgb{200, 10, 0});
  save("hole001.bmp", bytes);
  const ChildResult r = check({"--frame", "1", "hole001.bmp"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "  room: from the centre the grid may move "))
      << r.out;
  const std::size_t at = r.out.find("\nffmpeg ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string line =
      r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
  const ChildResult found = run("/bin/sh", {"-c", "command -v ffmpeg"});
  if (found.exit_status != 0)
    GTEST_SKIP() << "ffmpeg is not installed: line not run";
  const ChildResult ran = run("/bin/sh", {"-c", line + " 2>&1"});
  ASSERT_EQ(ran.exit_status, 0) << line << "\n" << ran.out;
  // The result decodes and gets no command, so the offset chosen to avoid the bad pixel is not
  // taken back by a second check that wants the plain centre.
  const ChildResult again = check({"--frame", "1", "hole001-aligned.bmp"});
  EXPECT_EQ(again.exit_status, 0) << again.out;
  EXPECT_TRUE(has(again.out, "hole001-aligned.bmp: decodes as frame 1"))
      << again.out;
  EXPECT_FALSE(has(again.out, "ffmpeg")) << again.out;
  // scantape itself accepts it.
  Capture aligned;
  ASSERT_TRUE(read_file(dir_.file("hole001-aligned.bmp"), aligned));
  save("ho001.bmp", aligned);
  ChildRun child;
  child.program = SCANTAPE_PROGRAM;
  child.working_dir = dir_.path();
  child.input = "ho 3 1 out 0 0\n";
  ChildResult tape;
  ASSERT_TRUE(run_child(child, tape));
  accept_console_line_ends(tape);
  EXPECT_EQ(tape.exit_status, 0) << tape.err;
  EXPECT_TRUE(has(tape.out, "Recognition OK\n")) << tape.out;
}

TEST_F(CheckTest, OverlayMarksTheCellsInAPngPerCapture) {
  Capture bytes = frame(2);
  set_capture_pixel(bytes, 107, 86, Rgb{200, 10, 0});  // cell 41
  save("cap002.bmp", bytes);
  const ChildResult r =
      check({"--overlay", "over/lay", "cap002.bmp", "nothing.bmp"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(has(r.out, "  overlay: over/lay/cap002.png\n"));
  EXPECT_FALSE(file_exists(dir_.file("over/lay/nothing.png")));
  int width = 0, height = 0, channels = 0;
  unsigned char* image = stbi_load(dir_.file("over/lay/cap002.png").c_str(),
                                   &width, &height, &channels, 3);
  ASSERT_NE(image, nullptr);
  const auto colour = [&](int x, int y) {
    const unsigned char* p =
        image + (static_cast<std::size_t>(y) * width + x) * 3;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
           std::to_string(p[2]);
  };
  const int scale = width / 640;
  // The picture, then the legend strip.
  EXPECT_EQ(height, 480 * scale + kOverlayLegendHeight);
  // The judged pixel as painted, red first; a red frame beside it.
  EXPECT_EQ(colour(107 * scale, 86 * scale), "0,10,200");
  EXPECT_EQ(colour(107 * scale - scale - 1, 86 * scale), "255,0,0");
  // A sampled cell that is fine has another frame colour.
  EXPECT_NE(colour(95 * scale - scale - 1, 73 * scale), "255,0,0");
  stbi_image_free(image);

  const ChildResult twice = check({"--overlay", "o", "a/c.bmp", "b/c.bmp"});
  EXPECT_EQ(twice.exit_status, 2);
  EXPECT_TRUE(has(twice.err, "o/c.png"));
  EXPECT_FALSE(file_exists(dir_.file("o")));
}

// An overlay never replaces a capture being checked, however it is
// spelled, and never writes through a symbolic link; each refusal is in
// the report, on standard error, in the summary and the exit status.
TEST_F(CheckTest, OverlaysNeverReplaceACaptureNorFollowALink) {
  save("c.bmp", frame(1));
  const Capture png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0};
  save("c.png", png);
  // The overlay of c.bmp would be ./c.png, which is also one of the files to be checked, though
  // spelled without the "./" there.
  const ChildResult r = check({"--overlay", ".", "c.bmp", "c.png"});
  EXPECT_EQ(r.exit_status, 1);
  Capture after;
  ASSERT_TRUE(read_file(dir_.file("c.png"), after));
  EXPECT_EQ(after, png);
  EXPECT_TRUE(has(section(r.out, "c.bmp"),
                  "  overlay: ./c.png not written: it is one of the files "
                  "being read, which is never replaced\n"))
      << r.out;
  EXPECT_TRUE(has(r.err, "scantape-check: cannot write ./c.png: ")) << r.err;
  EXPECT_TRUE(has(r.out,
                  "\n1 of 2 captures decode\n"
                  "1 overlay could not be written\n"))
      << r.out;

  save("elsewhere.txt", Capture{'k', 'e', 'e', 'p'});
  std::error_code code;
  // The error code is judged only after the link is made: without its folder the link could not be
  // made either, so one test covers both calls. The link's target is relative to the folder o,
  // hence the "../".
  std::filesystem::create_directory(dir_.file("o"), code);
  std::filesystem::create_symlink("../elsewhere.txt", dir_.file("o/c.png"),
                                  code);
  if (code) GTEST_SKIP() << "no symbolic links here: " << code.message();
  const ChildResult linked = check({"--overlay", "o", "c.bmp"});
  EXPECT_EQ(linked.exit_status, 1) << linked.out;
  ASSERT_TRUE(read_file(dir_.file("elsewhere.txt"), after));
  EXPECT_EQ(after, (Capture{'k', 'e', 'e', 'p'}));
  // symlink_status() looks at the link itself rather than at the file it points to, so a link
  // replaced by a plain file would be noticed.
  EXPECT_TRUE(std::filesystem::is_symlink(
      std::filesystem::symlink_status(dir_.file("o/c.png"))));
  EXPECT_TRUE(has(linked.out,
                  "  overlay: o/c.png not written: it is a "
                  "symbolic link, which is not followed nor "
                  "replaced\n"))
      << linked.out;
  EXPECT_TRUE(has(linked.out,
                  "\n1 of 1 capture decodes\n"
                  "1 overlay could not be written\n"))
      << linked.out;
}

// On a full disk an overlay is not written at all: the old one stays.
TEST_F(CheckTest, AnOverlayOnAFullDiskLeavesTheOldOneWhole) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a small tmpfs mount";
#else
  save("c.bmp", frame(1));
  std::filesystem::create_directory(dir_.file("small"));
  // A file system of 24 kilobytes stands in for a full disk, being too small for the overlay.
  // Mounting needs rights that the user may not have, in which case the test is skipped.
  const ChildResult mounted =
      run("/bin/sh", {"-c", "mount -t tmpfs -o size=24k tmpfs small 2>&1"});
  if (mounted.exit_status != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << mounted.out;
  // Written after the mount, as anything put in the folder earlier would be hidden beneath it.
  save("small/c.png", Capture{1, 2, 3});
  const ChildResult r = check({"--overlay", "small", "c.bmp"});
  Capture after;
  // Until the folder is unmounted nothing here may leave the test early, so this is an expectation
  // and not an assertion: an early return would leave the mount behind in the scratch folder.
  EXPECT_TRUE(read_file(dir_.file("small/c.png"), after));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("small")))
    names.push_back(e.path().filename().string());
  run("/bin/sh", {"-c", "umount small"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_EQ(after, (Capture{1, 2, 3}));
  // The old overlay is the only file left, so a half-written new one was not left under another
  // name either.
  EXPECT_EQ(names, std::vector<std::string>{"c.png"});
  EXPECT_TRUE(has(r.out,
                  "  overlay: small/c.png not written: No space left "
                  "on device\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "1 overlay could not be written\n")) << r.out;
#endif
}

TEST_F(CheckTest, HelpVersionAndUsageErrors) {
  const ChildResult help = check({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(has(help.out, "Usage: scantape-check"));
  EXPECT_TRUE(has(help.out, "red frame"));
  EXPECT_EQ(help.err, "");
  const ChildResult version = check({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("scantape-check " SCANTAPE_VERSION "\n") +
                             kCopyrightLines + "\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{}, "no CAPTURE"},
      {{"--nope", "a.bmp"}, "--nope"},
      {{"--series", "cap", "3", "300"}, "COUNT is 300: at most 255"}};
  for (const Case& c : cases) {
    const ChildResult r = check(c.arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, c.said)) << r.err;
    EXPECT_TRUE(has(r.err, "Usage: scantape-check [--overlay DIR]"));
    EXPECT_TRUE(has(r.err, "Try 'scantape-check --help'\n"));
  }
}

}  // namespace

namespace {

enum class FileKind { kBmp, kPng, kJpeg };

// Called by the stb writers, which may hand over a picture in several pieces: each is added at the
// end of the vector that |context| points to.
void append_bytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

// |frame| as the bytes of a file of |kind|: a plain bottom-up 24-bit BMP
// (rows filled to 4 bytes), a PNG, or a JPEG of quality 95.
std::vector<std::uint8_t> frame_file(const SimulatedFrame& frame,
                                     FileKind kind) {
  std::vector<std::uint8_t> bytes;
  if (kind == FileKind::kBmp) {
    // Rounds the row up to a multiple of 4: a width of 5 has 15 bytes, (15 + 3) with its two
    // lowest bits cleared is 16. A width of 720 has 2160 bytes and needs no filling.
    const std::size_t row =
        (static_cast<std::size_t>(frame.width) * 3 + 3) & ~std::size_t{3};
    const std::size_t data = row * static_cast<std::size_t>(frame.height);
    // Everything starts as zero, so the header fields not set below, compression among them, and
    // the filling of each row need no writing of their own.
    bytes.assign(54 + data, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_le32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put_le32(bytes, 10, 54);
    put_le32(bytes, 14, 40);
    put_le32(bytes, 18, static_cast<std::uint32_t>(frame.width));
    put_le32(bytes, 22, static_cast<std::uint32_t>(frame.height));
    put_le16(bytes, 26, 1);
    put_le16(bytes, 28, 24);
    put_le32(bytes, 34, static_cast<std::uint32_t>(data));
    // A positive height means that the bottom row is stored first, so row y goes to place height -
    // 1 - y: the top row of 576 is stored as row 575. The pixels are copied as they are, since
    // both sides hold blue first.
    for (int y = 0; y < frame.height; ++y)
      std::copy_n(
          frame.view().pixel(0, y), static_cast<std::size_t>(frame.width) * 3,
          bytes.begin() + 54 +
              static_cast<std::ptrdiff_t>(
                  row * static_cast<std::size_t>(frame.height - 1 - y)));
    return bytes;
  }
  // The stb writers want red first while the frame holds blue first, so the outer two bytes of
  // each pixel change places.
  std::vector<std::uint8_t> rgb(frame.pixels.size());
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    rgb[i] = frame.pixels[i + 2];
    rgb[i + 1] = frame.pixels[i + 1];
    rgb[i + 2] = frame.pixels[i];
  }
  if (kind == FileKind::kPng)
    stbi_write_png_to_func(append_bytes, &bytes, frame.width, frame.height, 3,
                           rgb.data(), frame.width * 3);
  else
    stbi_write_jpg_to_func(append_bytes, &bytes, frame.width, frame.height, 3,
                           rgb.data(), 95);
  return bytes;
}

// A chain from the sender's screen to a file.
struct Chain {
  std::string name;  // the file it is saved as
  int width;
  int height;
  ScreenPlacement placement;
  Resampling resampling;
  FileKind kind;
  double blur = 0;
  double noise = 0;
};

// Some tests below take chains by their position here (0, 3, 5 and 6), so a new chain belongs at
// the end. The stems have to differ, because the corrected file is named after the stem alone. A
// blur or noise that is not given is 0, and record() then skips that step.
const Chain kChains[] = {
    {"pal720.bmp",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     FileKind::kBmp,
     0.8,
     2},
    {"pal768.png",
     768,
     576,
     {104, 82, 604, 400},
     Resampling::kBilinear,
     FileKind::kPng,
     0.8},
    {"palscaled.bmp",
     640,
     480,
     {81.8, 70, 503, 333.3},
     Resampling::kBilinear,
     FileKind::kBmp},
    {"hdmi720.jpg",
     1280,
     720,
     {293.8, 100, 755.4, 507.9},
     Resampling::kBilinear,
     FileKind::kJpeg},
    {"hdmi1080.png",
     1920,
     1080,
     {440.7, 150, 1133.1, 761.9},
     Resampling::kBilinear,
     FileKind::kPng,
     1.0},
    {"emu1x.png",
     384,
     272,
     {32, 36, 320, 200},
     Resampling::kNearest,
     FileKind::kPng},
    {"emu2x.bmp",
     768,
     544,
     {64, 72, 640, 400},
     Resampling::kNearest,
     FileKind::kBmp},
    {"shifted.png",
     640,
     480,
     {97.2, 61.7, 503.6, 338.6},
     Resampling::kNearest,
     FileKind::kPng},
    {"pal.jpg",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     FileKind::kJpeg,
     0.8},
    {"timing.bmp",
     640,
     480,
     {94, 60.7, 513.7, 338.6},
     Resampling::kBilinear,
     FileKind::kBmp},
};

// The section of capture |name| and the command line that may follow it.
std::string section_and_command(const std::string& out,
                                const std::string& name) {
  const std::string part = section(out, name);
  // An empty section is sorted out first, as searching for an empty string would succeed at
  // position 0.
  const std::size_t at = part.empty() ? std::string::npos : out.find(part);
  if (at == std::string::npos) return part;
  const std::size_t end = at + part.size();
  // The command follows the section without indentation, which is why section() stops before it.
  // Seven characters are compared, so a section at the very end of the output simply does not
  // match.
  if (out.compare(end, 7, "ffmpeg ") != 0) return part;
  return out.substr(at, out.find('\n', end) + 1 - at);
}

// Cuts at the last dot; a name without one comes back whole.
std::string stem_of(const std::string& name) {
  return name.substr(0, name.rfind('.'));
}

// Adds frames as a recording chain would deliver them, of other sizes, blurred or noisy, to the
// runs and the scratch folder of CheckTest. The skips for Windows hold for these tests too, as
// SetUp() is inherited.
class CheckChainTest : public CheckTest {
 protected:
  // Noise is added after the blur, as blurring would smooth it away again. The same chain and
  // number have to give the same frame each time, as RectifiedCapturesDecodeWithScantape compares
  // a second rendering with a saved file.
  SimulatedFrame record(const Chain& chain, std::uint8_t number) {
    Screen screen = frame_screen(payload().data(), number);
    SimulatedFrame f = render_screen(screen, chain.width, chain.height,
                                     chain.placement, chain.resampling);
    if (chain.blur > 0) blur_frame(f, chain.blur);
    if (chain.noise > 0) add_noise(f, chain.noise, 3);
    return f;
  }
  void save_frame(const std::string& name, const SimulatedFrame& f,
                  FileKind kind) {
    ASSERT_TRUE(write_file(dir_.file(name), frame_file(f, kind))) << name;
  }
  bool have_ffmpeg() {
    return run("/bin/sh", {"-c", "command -v ffmpeg"}).exit_status == 0;
  }
  // scantape's own verdict on capture |file|, read as the one frame of a
  // series; true when it writes the tape.
  bool scantape_decodes(const std::string& file) {
    // The capture is copied to al001.bmp, in place of the one from an earlier call. Any failure on
    // the way, from reading the file to running the program, counts as not decoding; success takes
    // both status 0 and the message.
    Capture bytes;
    if (!read_file(dir_.file(file), bytes)) return false;
    save("al001.bmp", bytes);
    ChildRun child;
    child.program = SCANTAPE_PROGRAM;
    child.working_dir = dir_.path();
    child.input = "al 3 1 out 0 0\n";
    ChildResult r;
    if (!run_child(child, r)) return false;
    accept_console_line_ends(r);
    return r.exit_status == 0 && has(r.out, "Recognition OK\n");
  }
};

// Every kind of chain: scantape refuses the file as it is, check finds the
// grid, says the frame decodes there, and prints an ffmpeg line whose
// result scantape decodes.
TEST_F(CheckChainTest, EveryCaptureChainGetsAnFfmpegLineThatScantapeDecodes) {
  const bool ffmpeg = have_ffmpeg();
  for (const Chain& chain : kChains) {
    save_frame(chain.name, record(chain, 1), chain.kind);
    const ChildResult r = check({"--frame", "1", chain.name});
    // The status follows the file as it stands. A grid that decodes does not make it 0, as
    // scantape would still refuse this picture.
    EXPECT_EQ(r.exit_status, 1) << chain.name << "\n" << r.out;
    const std::string part = section_and_command(r.out, chain.name);
    // Only the verdict line is searched, as the same words are expected further down, in the line
    // about the grid.
    EXPECT_FALSE(has(part.substr(0, part.find('\n')), "decodes as frame"))
        << part;
    EXPECT_TRUE(has(part, "\n  grid: 40 x 25 cells at x ")) << part;
    EXPECT_TRUE(has(part, "\n  at that grid: decodes as frame 1\n")) << part;
    // Resizing a picture of another size whole never puts its cells under
    // the grid: no such advice stands beside the line that works.
    if (chain.width != 640 || chain.height != 480) {
      EXPECT_FALSE(has(part, "-resize")) << part;
    }
    // A 640 x 480 picture that scantape cannot read keeps the window of
    // whole-pixel offsets under which it decodes.
    if (chain.name == "shifted.png") {
      EXPECT_TRUE(has(part, "\n  alignment: decodes with the grid moved by "))
          << part;
    }
    const std::size_t at = part.find("\nffmpeg ");
    ASSERT_NE(at, std::string::npos) << part;
    const std::string line =
        part.substr(at + 1, part.find('\n', at + 1) - at - 1);
    EXPECT_TRUE(has(line, "flags=neighbor") || chain.width == 640) << line;
    EXPECT_TRUE(has(line, "'file:" + stem_of(chain.name) + "-aligned.bmp'"))
        << line;
    // Without ffmpeg the loop still checks the report for every chain, and the skip is announced
    // only at the end.
    if (!ffmpeg) continue;
    const ChildResult ran = run("/bin/sh", {"-c", line + " 2>&1"});
    ASSERT_EQ(ran.exit_status, 0) << line << "\n" << ran.out;
    const std::string aligned = stem_of(chain.name) + "-aligned.bmp";
    const ChildResult again = check({"--frame", "1", aligned});
    EXPECT_EQ(again.exit_status, 0) << chain.name << " " << line << "\n"
                                    << again.out;
    EXPECT_TRUE(scantape_decodes(aligned)) << chain.name << " " << line;
  }
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed: lines not run";
}

// The rectangle of the grid line, each figure with one decimal.
TEST_F(CheckChainTest, TheGridLineGivesTheCellsRectangle) {
  const Chain chain = kChains[6];  // emulator 2x: cells of 16 x 16 pixels
  save_frame(chain.name, record(chain, 2), chain.kind);
  const ChildResult r = check({chain.name});
  const std::string part = section(r.out, chain.name);
  const std::size_t at = part.find("  grid: 40 x 25 cells at x ");
  ASSERT_NE(at, std::string::npos) << part;
  double x = 0, y = 0, w = 0, h = 0;
  // All four figures have to be read; sscanf() would also take them without decimals, which is
  // what the count of points at the end is for.
  ASSERT_EQ(std::sscanf(part.c_str() + at,
                        "  grid: 40 x 25 cells at x %lf, y %lf, %lf x %lf "
                        "pixels\n",
                        &x, &y, &w, &h),
            4)
      << part;
  // The place may be off by 2 pixels and the size by 4, which is little against cells of 16
  // pixels.
  EXPECT_NEAR(x, 64, 2);
  EXPECT_NEAR(y, 72, 2);
  EXPECT_NEAR(w, 640, 4);
  EXPECT_NEAR(h, 400, 4);
  const std::string line = part.substr(at, part.find('\n', at) - at);
  for (const char* figure : {"x ", "y ", ", ", "x "})
    EXPECT_TRUE(has(line, figure)) << line;
  // Four points in the line, one for each of x, y, width and height.
  EXPECT_EQ(std::count(line.begin(), line.end(), '.'), 4) << line;
}

// Frames without a screen: nothing decodes, the nearest miss is named, no
// command is given, and the exit status says so.
TEST_F(CheckChainTest, BlankNoiseAndBorderFramesFindNoGrid) {
  SimulatedFrame black{720, 576, std::vector<std::uint8_t>(720 * 576 * 3)};
  SimulatedFrame noise = black;
  add_noise(noise, 90, 7);
  SimulatedFrame border = black;
  for (std::size_t i = 0; i < border.pixels.size(); i += 3) {
    border.pixels[i] = kPaintBorder.blue;
    border.pixels[i + 1] = kPaintBorder.green;
    border.pixels[i + 2] = kPaintBorder.red;
  }
  save_frame("black.png", black, FileKind::kPng);
  save_frame("noise.bmp", noise, FileKind::kBmp);
  save_frame("border.jpg", border, FileKind::kJpeg);
  const ChildResult r = check({"black.png", "noise.bmp", "border.jpg"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  for (const char* name : {"black.png", "noise.bmp", "border.jpg"}) {
    const std::string part = section(r.out, name);
    EXPECT_TRUE(has(part,
                    "\n  no grid found: the nearest miss puts the "
                    "cells at x "))
        << part;
    EXPECT_FALSE(has(part, "ffmpeg ")) << part;
    EXPECT_FALSE(has(part, "  grid: ")) << part;
  }
  EXPECT_TRUE(has(section(r.out, "black.png"),
                  "where every cell is valid but the control block holds "
                  "sum 0 and frame 0, the payload's sum is 0\n"))
      << r.out;
  // A miss with invalid cells names what the control block holds there and
  // the payload's sum, the invalid cells read as 0.
  for (const char* name : {"noise.bmp", "border.jpg"}) {
    const std::string part = section(r.out, name);
    EXPECT_TRUE(has(part,
                    " cells are invalid; the control block there holds "
                    "sum "))
        << part;
    EXPECT_TRUE(has(part, ", the payload's sum is ")) << part;
    EXPECT_TRUE(has(part, " (invalid cells read as 0)\n")) << part;
  }
  EXPECT_TRUE(has(section(r.out, "border.jpg"), " of 992 cells are invalid"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\n0 of 3 captures decode\n")) << r.out;
}

// A given grid is judged where it is: the right one decodes, one cut by
// the frame's edge is named so, and a malformed one is a usage error.
TEST_F(CheckChainTest, AGivenGridIsJudgedAndAMalformedOneRefused) {
  const Chain chain = kChains[6];
  save_frame(chain.name, record(chain, 4), chain.kind);
  // These are the figures the chain was rendered with. The status is still 1, because a picture of
  // 768 x 544 is no capture as it stands.
  const ChildResult right = check({"--grid", "64,72,640,400", chain.name});
  EXPECT_EQ(right.exit_status, 1) << right.out;
  EXPECT_TRUE(has(right.out,
                  "  grid: 40 x 25 cells at x 64.0, y 72.0, 640.0 x 400.0 "
                  "pixels, as given\n  at that grid: decodes as frame 4\n"))
      << right.out;
  EXPECT_TRUE(has(right.out, "\nffmpeg ")) << right.out;
  const ChildResult cut = check({"--grid", "-200,72,640,400", chain.name});
  EXPECT_TRUE(has(cut.out,
                  "  at that grid: the frame's left edge cuts the "
                  "grid\n"))
      << cut.out;
  EXPECT_FALSE(has(cut.out, "ffmpeg ")) << cut.out;
  // One cell of 16 pixels too far right. The grid ends at 80 + 640 = 720, within the 768 pixels of
  // the frame, so it is not cut but fails to decode.
  const ChildResult wrong = check({"--grid", "80,72,640,400", chain.name});
  EXPECT_TRUE(has(wrong.out, "  at that grid: does not decode\n  cells: "))
      << wrong.out;
  EXPECT_FALSE(has(wrong.out, "ffmpeg ")) << wrong.out;
  // Too few figures, a width of zero, letters and an empty text are all refused before any capture
  // is judged, so nothing is on standard output.
  for (const char* bad : {"64,72,640", "64,72,0,400", "a,b,c,d", ""}) {
    const ChildResult r = check({"--grid", bad, chain.name});
    EXPECT_EQ(r.exit_status, 2) << bad;
    EXPECT_TRUE(has(r.err, "--grid needs X,Y,W,H")) << bad << r.err;
    EXPECT_TRUE(has(r.err, "Usage: scantape-check")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// A BMP whose header bookkeeping scantape refuses, with its pixel data
// whole, is read as a picture; one cut short is not.
TEST_F(CheckChainTest, BookkeepingFaultsAreReadButAShortFileIsNot) {
  Capture bad = frame(6);
  put_le32(bad, 34, 0);  // image_size
  put_le32(bad, 6, 1);   // reserved
  save("kept.bmp", bad);
  // A file_size that ends within the headers: ffmpeg refuses the file,
  // so no line is given for it, but --rectify still helps.
  Capture tiny = bad;
  // A file_size of 7 is less than the 54 bytes of the headers. The two faults of |bad| remain in
  // this copy as well.
  put_le32(tiny, 2, 7);
  save("tiny.bmp", tiny);
  Capture cut = bad;
  cut.resize(cut.size() - 1000);
  save("cut.bmp", cut);
  const ChildResult r = check({"kept.bmp", "cut.bmp", "tiny.bmp"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  const std::string kept = section_and_command(r.out, "kept.bmp");
  EXPECT_TRUE(has(kept, "kept.bmp: Error reading file kept.bmp\n")) << kept;
  EXPECT_TRUE(has(kept, "  alignment: decodes with the grid moved by "))
      << kept;
  EXPECT_TRUE(has(kept, "\n  grid: 40 x 25 cells at x ")) << kept;
  EXPECT_TRUE(has(kept, "\n  at that grid: decodes as frame 6\n")) << kept;
  // The picture is already in its place and of the right size, so the line neither crops nor
  // scales: writing the file anew is enough to set the header right.
  EXPECT_TRUE(has(kept,
                  "\nffmpeg -y -f bmp_pipe -i 'file:kept.bmp' -vf "
                  "'format=bgr24' -pix_fmt bgr24"))
      << kept;
  // The line turns the file into one scantape decodes.
  const std::size_t at = kept.find("\nffmpeg ");
  ASSERT_NE(at, std::string::npos) << kept;
  if (have_ffmpeg()) {
    const std::string line =
        kept.substr(at + 1, kept.find('\n', at + 1) - at - 1);
    const ChildResult ran = run("/bin/sh", {"-c", line + " 2>&1"});
    ASSERT_EQ(ran.exit_status, 0) << line << "\n" << ran.out;
    EXPECT_EQ(check({"--frame", "6", "kept-aligned.bmp"}).exit_status, 0);
  }
  const std::string refused = section_and_command(r.out, "tiny.bmp");
  EXPECT_TRUE(has(refused, "  header field file_size is 7, needs 921654\n"))
      << refused;
  EXPECT_TRUE(has(refused, "\n  at that grid: decodes as frame 6\n"))
      << refused;
  EXPECT_TRUE(has(refused,
                  "\n  ffmpeg refuses this BMP: its header's "
                  "file_size 7 ends within its headers; "))
      << refused;
  EXPECT_FALSE(has(refused, "\nffmpeg ")) << refused;
  const std::string short_one = section(r.out, "cut.bmp");
  EXPECT_TRUE(has(short_one, "  not read as a picture either: ")) << short_one;
  EXPECT_FALSE(has(short_one, "  grid: ")) << short_one;
  EXPECT_FALSE(has(short_one, "ffmpeg ")) << short_one;
}

// --rectify writes the canonical capture of each frame whose grid decodes,
// whole; scantape decodes it, and a frame without a grid gets none.
TEST_F(CheckChainTest, RectifiedCapturesDecodeWithScantape) {
  const Chain chain = kChains[0];
  save_frame(chain.name, record(chain, 1), chain.kind);
  SimulatedFrame black{720, 576, std::vector<std::uint8_t>(720 * 576 * 3)};
  save_frame("black.png", black, FileKind::kPng);
  const ChildResult r =
      check({"--frame", "1", "--rectify", "fixed", chain.name});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "  rectified: fixed/pal720.bmp\n")) << r.out;
  // Status 1 above speaks of the picture that was checked; the rectified copy is a different file
  // and has to pass on its own.
  EXPECT_TRUE(scantape_decodes("fixed/pal720.bmp"));
  const ChildResult none = check({"--rectify", "fixed", "black.png"});
  EXPECT_TRUE(has(none.out,
                  "  rectified: none, no grid was found that "
                  "decodes\n"))
      << none.out;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("fixed/black.bmp")));
  // Two pictures with one NAME would share a rectified capture.
  save_frame("pal720.png", record(chain, 1), FileKind::kPng);
  // Both pictures lead to fixed/pal720.bmp, as only the extension differs. This is a usage error
  // rather than one capture replacing the other.
  const ChildResult clash =
      check({"--rectify", "fixed", chain.name, "pal720.png"});
  EXPECT_EQ(clash.exit_status, 2) << clash.out;
  EXPECT_TRUE(has(clash.err, "would share the rectified capture")) << clash.err;
  // The rectified capture never replaces the picture being checked.
  const Capture before = frame_file(record(chain, 1), chain.kind);
  // With "." as the folder, the rectified capture would have the very name of the picture being
  // read.
  const ChildResult over = check({"--rectify", ".", chain.name});
  EXPECT_EQ(over.exit_status, 1) << over.out;
  EXPECT_TRUE(has(over.out, "  rectified: ./pal720.bmp not written: "))
      << over.out;
  EXPECT_TRUE(has(over.err, "scantape-check: cannot write ./pal720.bmp: "))
      << over.err;
  Capture kept;
  ASSERT_TRUE(read_file(dir_.file(chain.name), kept));
  EXPECT_EQ(kept, before);
}

// Damaged screens of frame 98, one bad cell each, on the 640 x 480 chains
// (painted, drifted, PAL scaled), the 1280 x 720 one whose red cell in row
// 0 once decoded elsewhere, and a PAL grabber: scantape refuses each, and
// check finds no grid, prints no fix line and rectifies nothing, where a
// search free to try thousands of geometries once found one that passed.
TEST_F(CheckChainTest, ADamagedScreenGetsNoGridNoFixLineAndNoRectifiedCapture) {
  const Chain chains[] = {
      {"painted",
       640,
       480,
       {89.2, 66.7, 503.6, 338.6},
       Resampling::kNearest,
       FileKind::kBmp},
      kChains[2],  // PAL scaled to 640 x 480
      kChains[9],  // 640 x 480, timing 2 % off
      {"hdmi",
       1280,
       720,
       {233.0, 88.0, 555.4, 363.0},
       Resampling::kBilinear,
       FileKind::kPng},
      kChains[0],  // PAL 720 x 576
  };
  std::vector<std::string> names;
  for (std::size_t c = 0; c < std::size(chains); ++c)
    for (unsigned v = 0; v < 8; ++v) {
      const auto data = random_payload(900 + v);
      Screen screen = frame_screen(data.data(), 98);
      // One red cell: in row 0 for the first few, anywhere for the rest.
      const std::size_t cell = v < 4 ? v * 9 + 3 : (v * 131 + c * 17) % 992;
      screen.cells[cell] = Rgb{20, 20, 210};
      const Chain& chain = chains[c];
      SimulatedFrame f = render_screen(screen, chain.width, chain.height,
                                       chain.placement, chain.resampling);
      if (chain.blur > 0) blur_frame(f, chain.blur);
      const std::string name = "damaged" + std::to_string(c) + "-" +
                               std::to_string(v) +
                               (chain.kind == FileKind::kPng ? ".png" : ".bmp");
      save_frame(name, f, chain.kind);
      names.push_back(name);
    }
  std::vector<std::string> args = {"--rectify", "fixed"};
  args.insert(args.end(), names.begin(), names.end());
  const ChildResult r = check(args);
  EXPECT_EQ(r.exit_status, 1) << r.out;
  for (const std::string& name : names) {
    const std::string part = section_and_command(r.out, name);
    ASSERT_FALSE(part.empty()) << name << "\n" << r.out;
    EXPECT_FALSE(has(part, "decodes as frame")) << part;
    EXPECT_FALSE(has(part, "ffmpeg ")) << part;
    EXPECT_TRUE(
        has(part, "  rectified: none, no grid was found that decodes\n"))
        << part;
  }
  EXPECT_TRUE(!std::filesystem::exists(dir_.file("fixed")) ||
              std::filesystem::is_empty(dir_.file("fixed")));
}

// A capture scantape refuses as it is but reads moved by whole pixels gets
// the move only when the moved grid has room: a crisp capture moved on
// screen does; one also 2 % too wide, whose moved grid reads the same cells
// only a pixel or so either way, gets the scaling of the grid with room
// instead, and scantape reads what that line writes.
TEST_F(CheckChainTest, AWholePixelMoveIsGivenOnlyWithRoom) {
  const auto data = random_payload(5);
  // Frame 1, as scantape_decodes() reads it.
  const Screen screen = frame_screen(data.data(), 1);
  save("moved.bmp", shifted_capture_bytes(screen, 9, 7));
  save_frame("wide.bmp",
             render_screen(screen, 640, 480, {96, 72, 513.7, 338.6},
                           Resampling::kBilinear),
             FileKind::kBmp);
  const ChildResult r = check({"moved.bmp", "wide.bmp"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  const std::string moved = section_and_command(r.out, "moved.bmp");
  EXPECT_TRUE(has(moved,
                  "it decodes only with the grid moved; centre the "
                  "picture, in the capture's folder, with:\nffmpeg "))
      << moved;
  EXPECT_TRUE(has(moved, "crop=640:480:")) << moved;
  const std::string wide = section_and_command(r.out, "wide.bmp");
  EXPECT_TRUE(has(wide, "but the moved grid has too little room to trust ("))
      << wide;
  EXPECT_TRUE(has(wide,
                  "\n  room: the cells read the same with the grid "
                  "moved "))
      << wide;
  EXPECT_FALSE(has(wide, "too little for a decode found by searching")) << wide;
  const std::size_t at = wide.find("\nffmpeg ");
  ASSERT_NE(at, std::string::npos) << wide;
  const std::string line =
      wide.substr(at + 1, wide.find('\n', at + 1) - at - 1);
  EXPECT_TRUE(has(line, "flags=neighbor")) << line;
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed: line not run";
  const ChildResult ran = run("/bin/sh", {"-c", line + " 2>&1"});
  ASSERT_EQ(ran.exit_status, 0) << line << "\n" << ran.out;
  EXPECT_TRUE(scantape_decodes("wide-aligned.bmp")) << line;
}

// An overlay is the frame enlarged by a whole factor up to 1280 wide or
// more, at its own size from 1280 on, with the legend strip below.
TEST_F(CheckChainTest, OverlaysKeepTheFramesSize) {
  const Chain small = kChains[5];  // 384 x 272
  const Chain large = kChains[3];  // 1280 x 720
  save_frame(small.name, record(small, 1), small.kind);
  save_frame(large.name, record(large, 1), large.kind);
  const ChildResult r = check({"--overlay", "o", small.name, large.name});
  EXPECT_TRUE(has(r.out, "  overlay: o/emu1x.png.png\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  overlay: o/hdmi720.jpg.png\n")) << r.out;
  for (const auto& [file, w, h] :
       {std::tuple{"o/emu1x.png.png", 4 * 384, 4 * 272 + kOverlayLegendHeight},
        {"o/hdmi720.jpg.png", 1280, 720 + kOverlayLegendHeight}}) {
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info(dir_.file(file).c_str(), &width, &height, &channels))
        << file;
    EXPECT_EQ(width, w) << file;
    EXPECT_EQ(height, h) << file;
  }
}

}  // namespace

namespace {

// A frame of 41 x 25 cells of 16 x 16 pixels whose columns 0-39 decode as
// frame 1 and whose columns 1-40 decode as frame 2: each row's ones sit
// where moving the grid one cell left doubles their value within their
// byte, so the second payload sums to twice the first, and the control
// row's bits, read one cell on, hold twice the sum and frame 2.
SimulatedFrame ambiguous_frame() {
  constexpr int kLeft = 64, kTop = 72, kCell = 16;
  std::array<std::array<int, 41>, 25> bits = {};
  unsigned sum = 0;
  for (int r = 0; r < 24; ++r)
    for (int k = 1; k < 40; ++k) {
      // A one in the first column of a byte would move into the byte before it when the grid
      // moves, and the value would not double, so those columns stay 0, as does column 40.
      // Elsewhere two cells in five are ones: row 0, column 2 counts 32 in the first grid and,
      // read as column 1 of the second, 64.
      if (k % 8 == 0 || (r * 7 + k * 3) % 5 >= 2) continue;
      bits[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = 1;
      sum += 1u << (7 - k % 8);
    }
  // The sum fills the upper 16 bits and the frame number the next 8. Read one cell further on, the
  // whole value doubles, giving twice the sum and frame 2. No bit is lost at the top: 120 bytes of
  // at most 127 add up to at most 15240, below 32768.
  const std::uint32_t control = sum << 16 | 1u << 8;
  for (int k = 0; k < 32; ++k)
    bits[24][static_cast<std::size_t>(k)] =
        static_cast<int>(control >> (31 - k) & 1);
  SimulatedFrame f{768, 544, std::vector<std::uint8_t>(768 * 544 * 3)};
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      // Division rounds toward zero, so a pixel just left of the screen also gets column 0: x = 50
      // gives -14 / 16 = 0. The tests against kLeft and kTop below keep such pixels out of the
      // table.
      const int c = (x - kLeft) / kCell, r = (y - kTop) / kCell;
      const bool inside = x >= kLeft && y >= kTop && c < 41 && r < 25;
      const int bit =
          inside
              ? bits[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]
              : -1;
      const Rgb colour = bit < 0   ? kPaintBorder
                         : bit > 0 ? Rgb{30, 214, 24}
                                   : Rgb{0, 0, 0};
      std::uint8_t* p =
          f.pixels.data() +
          (static_cast<std::size_t>(y) * 768 + static_cast<std::size_t>(x)) * 3;
      p[0] = colour.blue;
      p[1] = colour.green;
      p[2] = colour.red;
    }
  return f;
}

// Two grids a whole cell apart decode: neither a command nor a rectified
// capture is given, for nothing can say which is meant.
TEST_F(CheckChainTest, AnAmbiguousGridGetsNoCommandNorRectifiedCapture) {
  save_frame("twice.png", ambiguous_frame(), FileKind::kPng);
  const ChildResult r = check({"--rectify", "fixed", "twice.png"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_TRUE(has(r.out,
                  "\n  the grid is ambiguous: it also decodes with "
                  "the cells at x "))
      << r.out;
  EXPECT_FALSE(has(r.out, "ffmpeg ")) << r.out;
  // The report uses the same words as for a frame without any grid, although two of them decode
  // here.
  EXPECT_TRUE(has(r.out,
                  "  rectified: none, no grid was found that "
                  "decodes\n"))
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("fixed/twice.bmp")));
}

}  // namespace

namespace {

// The screen runs off the frame's left edge: no grid decodes, and no
// nearest miss is named, for none lies inside the picture.
TEST_F(CheckChainTest, AScreenCutByTheFramesEdgeNamesNoMissOutsideIt) {
  Chain chain = kChains[0];
  chain.placement.left = -120;
  save_frame("cut.bmp", record(chain, 1), FileKind::kBmp);
  const ChildResult r = check({"cut.bmp"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "  no grid found\n")) << r.out;
  EXPECT_FALSE(has(r.out, "nearest miss")) << r.out;
  EXPECT_FALSE(has(r.out, "ffmpeg ")) << r.out;
}

}  // namespace

namespace {

// --grid on a capture scantape reads (and decodes, the picture being a
// few pixels off): the grid given is the only one judged. No window of
// offsets is searched, so no centring line is told from any other
// geometry; a rectified capture is written only where the given grid
// decodes.
TEST_F(CheckTest, AGridGivenToACaptureIsTheOnlyGridJudged) {
  save("moved.bmp",
       shifted_capture_bytes(frame_screen(payload().data(), 1), 5, -3));
  // The cells as they lie, then the same cells one cell further right.
  const ChildResult right = check(
      {"--rectify", "fixed", "--grid", "93.8,63.4,503.5,338.2", "moved.bmp"});
  EXPECT_EQ(right.exit_status, 0) << right.out;
  EXPECT_TRUE(has(right.out,
                  "\n  grid: 40 x 25 cells at x 93.8, y 63.4, 503.5 x 338.2 "
                  "pixels, as given\n  at that grid: decodes as frame "))
      << right.out;
  EXPECT_FALSE(has(right.out, "alignment:")) << right.out;
  EXPECT_TRUE(has(right.out, "  rectified: fixed/moved.bmp\n")) << right.out;

  const ChildResult off = check(
      {"--rectify", "fixed", "--grid", "106.4,63.4,503.5,338.2", "moved.bmp"});
  EXPECT_EQ(off.exit_status, 0) << off.out;
  EXPECT_TRUE(has(off.out,
                  "\n  grid: 40 x 25 cells at x 106.4, y 63.4, 503.5 x 338.2 "
                  "pixels, as given\n  at that grid: does not decode\n"))
      << off.out;
  for (const char* told : {"alignment:", "room:", "centre", "ffmpeg"})
    EXPECT_FALSE(has(off.out, told)) << told << "\n" << off.out;
  EXPECT_TRUE(has(off.out,
                  "  rectified: none, it does not decode at the grid "
                  "given\n"))
      << off.out;
  EXPECT_TRUE(off.out.ends_with("\n1 of 1 capture decodes\n")) << off.out;
}

}  // namespace

namespace {

// Every value echoed in a usage error shows its control characters
// escaped, the parser's own words included: a raw escape sequence or
// carriage return would clear the terminal or forge the line.
TEST_F(CheckTest, EchoedValuesShowControlCharactersEscaped) {
  struct Case {
    std::vector<std::string> arguments;
    std::string escaped;
  };
  const Case cases[] = {
      {{"--grid", "1,2\x1b[2J\r", "c.bmp"}, "1,2\\e[2J\\r"},
      {{"--bogus\r\x1b]0;x\x07", "c.bmp"}, "--bogus\\r\\e]0;x\\x07"},
      {{"--from", "\x1b[2J", "rec.mkv"}, "\"\\e[2J\""},
      {{"--from", "5", "--to", "4\t", "rec.mkv"}, "4\\t"},
      {{"--frame", "\x1b", "c.bmp"}, ": \\e\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    const ChildResult r = check(c.arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("scantape-check: ", 0), 0u) << r.err;
    EXPECT_TRUE(has(r.err.substr(0, r.err.find('\n') + 1), c.escaped)) << r.err;
    EXPECT_EQ(std::count_if(r.err.begin(), r.err.end(),
                            [](char ch) {
                              const auto byte = static_cast<unsigned char>(ch);
                              return ch != '\n' &&
                                     (byte < 0x20 || byte == 0x7F);
                            }),
              0)
        << r.err;
  }
}

}  // namespace
