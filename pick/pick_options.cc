/*
 * Turns the command line into a PickOptions record, or into a command with the text to print for
 * it. CLI11 fills a local record and checks the number ranges; the rules that tie options together
 * or need a reader of their own, for the prefix, the K7 with its addresses and the grid, are
 * applied afterwards. The caller's record is assigned only once every check has passed, so help,
 * version and refusals leave it as it was. Values quoted in a refusal go through shown_name()
 * first, since they may hold anything.
 */
#include "pick/pick_options.h"

#include <CLI/CLI.hpp>

#include "companion/command_words.h"
#include "companion/shown_name.h"
#include "companion/version_text.h"
#include "media/video_file.h"

#ifndef SCANTAPE_VERSION
// Used when the build defines no version, so that --version still has something to print.
#define SCANTAPE_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "scantape-pick";
// The widest frame-number padding scantape takes: it keeps 8 bits.
constexpr unsigned kMostDigits = 255;

// Tests six fixed characters instead of calling isspace(), so the answer does not hang on the
// locale and the bytes of a UTF-8 name count as ordinary text.
bool has_white_space(const std::string& text) {
  for (char c : text)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
        c == '\f')
      return true;
  return false;
}

// Value of a hexadecimal digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// |start| must be in lower case already, since only |text| is folded, and only its letters A to Z.
// A text shorter than |start| does not match: "0" is not taken for the start of "0x" and so is
// read as decimal.
bool starts_with_in_any_case(const std::string& text, const char* start) {
  std::size_t i = 0;
  for (; start[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != start[i]) return false;
  }
  return true;
}

std::string address_fault(const char* option, const std::string& value) {
  return std::string(option) +
         " needs an address from 0 to 65535, in decimal or in hexadecimal "
         "after 0x, $ or &H: '" +
         shown_name(value) + "'";
}

}  // namespace

// |address| is written only on success. For "&habCD" the prefix sets base 16 and the digits give
// 10, 171, 2748 and then 43981, which is 0xABCD.
bool parse_address(const std::string& text, std::uint16_t& address) {
  std::size_t at = 0;
  std::uint32_t base = 10;
  if (starts_with_in_any_case(text, "0x") ||
      starts_with_in_any_case(text, "&h")) {
    at = 2;
    base = 16;
  } else if (starts_with_in_any_case(text, "$")) {
    at = 1;
    base = 16;
  }
  // Refuses the empty text and a bare prefix such as "0x" or "$", which would otherwise pass as 0.
  if (at >= text.size()) return false;
  std::uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = hex_digit(text[at]);
    // The base decides what counts as a digit: "1a" fails because 'a' is worth 10 in base 10,
    // while signs, blanks and other letters give -1 and fail in either base.
    if (digit < 0 || static_cast<std::uint32_t>(digit) >= base) return false;
    value = value * base + static_cast<std::uint32_t>(digit);
    // Checked after each digit, so the next step starts from at most 65535 and reaches at most
    // 65535 * 16 + 15 = 1048575. However long the text, 32 bits cannot overflow. "65536" stands at
    // 6553 before its last digit and is refused on it.
    if (value > kMostAddress) return false;
  }
  address = static_cast<std::uint16_t>(value);
  return true;
}

std::string k7_base_name(const std::string& k7) {
  const std::string extension = ".k7";
  // The name must be longer than the extension, so ".k7" alone is kept and does not become empty.
  // Only one extension goes, and only in lower case: "prog.k7.k7" gives "prog.k7", and "prog.K7"
  // stays whole.
  if (k7.size() > extension.size() &&
      k7.compare(k7.size() - extension.size(), extension.size(), extension) ==
          0)
    return k7.substr(0, k7.size() - extension.size());
  return k7;
}

// This text is printed in place of the help CLI11 would generate, so an option added to
// parse_pick_options() must be added here by hand too. The unit test checks the number of options
// and the column where their descriptions start.
std::string pick_help_text() {
  return pick_usage_line() + "\n" +
         std::string(
             video_supported()
                 ? "Picks one shot of each frame of a video or of its pictures "
                   "as the series scantape reads.\n"
                 : "Picks one shot of each frame from pictures (this build "
                   "reads "
                   "no video) as the series scantape reads.\n") +
         "\n"
         "Options:\n"
         "  -o, --output PREFIX  series names start with PREFIX (default: "
         "cap)\n"
         "  -d, --digits DIGITS  pad frame numbers to DIGITS digits (default: "
         "3)\n"
         "  -f, --force          replace existing series files and K7 file\n"
         "      --copy           copy the winning shots instead of linking "
         "them\n"
         "  -j, --jobs JOBS      judge JOBS shots at once (default: one per "
         "usable CPU)\n"
         "      --grid X,Y,W,H   the cells cover W x H pixels from X, Y "
         "(default: found)\n"
         "      --k7 NAME        also write the K7 file NAME, with or without "
         "its extension\n"
         "      --load ADDR      the K7's load address: 8192, 0x2000, $2000 "
         "or &H2000\n"
         "      --exec ADDR      the K7's exec address, spelt as --load's\n"
         "      --frames N       refuse unless frames 1 to N, and no more, are "
         "seen\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "\n"
         "Exit status: 0 when the series (and the K7 file asked for) is "
         "written, 1 when it is not, 2 for "
         "a command line that cannot be used.\n"
         "See the manual page scantape-pick(1) for everything.\n";
}

std::string pick_usage_line() {
  return std::string("Usage: ") + kProgram +
         " [-o PREFIX] [-d DIGITS] [-f] [--copy] [-j JOBS] "
         "[--k7 NAME --load ADDR --exec ADDR] [--frames N] SHOT...";
}

ParsedCommandLine parse_pick_options(int argc, const char* const* argv,
                                     PickOptions& options) {
  ParsedCommandLine parsed;
  PickOptions read;
  // The options below are bound by reference to |read| and to local strings, which must therefore
  // outlive the call of parse(). An option that is not given leaves the default from PickOptions
  // in place.
  CLI::App app(
      "Picks one good shot of every frame from the shots of a screen\n"
      "recording and writes them as the numbered series scantape reads.",
      kProgram);
  app.set_version_flag("--version",
                       std::string(kProgram) + " " + SCANTAPE_VERSION,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.add_option("-o,--output", read.prefix,
                 "Series names start with this (default: cap)")
      ->option_text("PREFIX");
  app.add_option("-d,--digits", read.digits,
                 "Pad frame numbers to 0-255 digits (default: 3)")
      ->option_text("DIGITS")
      ->check(CLI::Range(0u, kMostDigits));
  app.add_flag("-f,--force", read.force, "Replace existing series files");
  app.add_flag("--copy", read.copy,
               "Copy the winning shots instead of linking them");
  // Zero is out of range here and for --frames because in the record it means that the option was
  // not given.
  app.add_option("-j,--jobs", read.jobs,
                 "Shots judged at once (default: one per usable CPU)")
      ->option_text("JOBS")
      ->check(CLI::Range(1u, 1024u));
  std::string grid;
  app.add_option("--grid", grid,
                 "The rectangle the 40 x 25 cells cover, in frame pixels")
      ->option_text("X,Y,W,H");
  // Addresses are taken as text, since their $ and &H spellings need parse_address(), and are
  // converted only once --k7 is known to be there.
  std::string load_text;
  std::string exec_text;
  app.add_option("--k7", read.k7, "Also write this K7 file")
      ->option_text("NAME");
  app.add_option("--load", load_text, "The K7's load address")
      ->option_text("ADDR");
  app.add_option("--exec", exec_text, "The K7's exec address")
      ->option_text("ADDR");
  app.add_option("--frames", read.frames, "The frames expected, 1-255")
      ->option_text("N")
      ->check(CLI::Range(1u, 255u));
  app.add_option("SHOT", read.shots,
                 "A video file, a BMP, PNG or JPEG file, or a directory of "
                 "pictures")
      ->type_name("")
      ->required();

  // On Windows, "/?" anywhere asks for help, as it does of Windows' own
  // commands.
  if (asks_for_help_windows_way(argc, argv)) {
    parsed.command = PickCommand::kHelp;
    parsed.text = pick_help_text();
    return parsed;
  }
  // CLI11 reports help and version by throwing, too. Both exception types derive from ParseError,
  // so their handlers must stay above its handler, or --help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.command = PickCommand::kHelp;
    parsed.text = pick_help_text();
    return parsed;
  } catch (const CLI::CallForVersion& version) {
    parsed.command = PickCommand::kVersion;
    parsed.text = std::string(version.what()) + "\n" + kCopyrightLines + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    // The parser's words echo the values given, which may hold anything.
    parsed.command = PickCommand::kUsageError;
    parsed.text = shown_name(error.what());
    return parsed;
  } catch (const std::exception& error) {
    parsed.command = PickCommand::kUsageError;
    parsed.text = shown_name(error.what());
    return parsed;
  }
  // scantape reads its answers as blank-separated words: a prefix must be
  // one word to be typed in as one answer.
  if (read.prefix.empty() || has_white_space(read.prefix)) {
    parsed.command = PickCommand::kUsageError;
    parsed.text =
        "-o PREFIX must be one word, without blanks, since scantape "
        "reads it as one answer: '" +
        shown_name(read.prefix) + "'";
    return parsed;
  }
  // Asked of the parser, because the prefix alone cannot tell "-o cap" from the default.
  read.output_given = app.count("--output") != 0;
  const bool k7 = app.count("--k7") != 0;
  const auto refuse = [&parsed](const std::string& fault) {
    parsed.command = PickCommand::kUsageError;
    parsed.text = fault;
    return parsed;
  };
  // Missing partners are looked for before the addresses are read, so that leaving out --load is
  // reported as such and not as an empty address. The first fault found is the one told.
  if (k7 && read.k7.empty()) return refuse("--k7 needs a file name");
  if (k7 && app.count("--load") == 0)
    return refuse("--k7 needs --load ADDR, the load address");
  if (k7 && app.count("--exec") == 0)
    return refuse("--k7 needs --exec ADDR, the exec address");
  // When both addresses are given without --k7, only --load is named.
  if (!k7 && (app.count("--load") != 0 || app.count("--exec") != 0))
    return refuse(std::string(app.count("--load") != 0 ? "--load" : "--exec") +
                  " goes with --k7 NAME");
  if (k7 && !parse_address(load_text, read.load_address))
    return refuse(address_fault("--load", load_text));
  if (k7 && !parse_address(exec_text, read.exec_address))
    return refuse(address_fault("--exec", exec_text));
  // The count brings in a --grid given with an empty text, which is then refused instead of being
  // taken for no grid.
  if (!grid.empty() || app.count("--grid") != 0) {
    if (!parse_grid_rectangle(grid, read.grid)) {
      parsed.command = PickCommand::kUsageError;
      parsed.text =
          "--grid needs X,Y,W,H, four numbers with W and H above 0: '" +
          shown_name(grid) + "'";
      return parsed;
    }
    read.grid_given = true;
  }
  options = read;
  parsed.command = PickCommand::kRun;
  return parsed;
}
