#include "pick/pick_options.h"

#include <CLI/CLI.hpp>

#include "companion/command_words.h"
#include "companion/shown_name.h"
#include "companion/version_text.h"
#include "media/video_file.h"

#ifndef SCANTAPE_VERSION
#define SCANTAPE_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "scantape-pick";
// The widest frame-number padding scantape takes: it keeps 8 bits.
constexpr unsigned kMostDigits = 255;

bool has_white_space(const std::string& text) {
  for (char c : text)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
        c == '\f')
      return true;
  return false;
}

}  // namespace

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
         "  -f, --force          replace existing series files\n"
         "      --copy           copy the winning shots instead of linking "
         "them\n"
         "  -j, --jobs JOBS      judge JOBS shots at once (default: one per "
         "usable CPU)\n"
         "      --grid X,Y,W,H   the cells cover W x H pixels from X, Y "
         "(default: found)\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "\n"
         "Exit status: 0 when the series is written, 1 when it is not, 2 for "
         "a command line that cannot be used.\n"
         "See the manual page scantape-pick(1) for everything.\n";
}

std::string pick_usage_line() {
  return std::string("Usage: ") + kProgram +
         " [-o PREFIX] [-d DIGITS] [-f] [--copy] [-j JOBS] SHOT...";
}

ParsedCommandLine parse_pick_options(int argc, const char* const* argv,
                                     PickOptions& options) {
  ParsedCommandLine parsed;
  PickOptions read;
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
  app.add_option("-j,--jobs", read.jobs,
                 "Shots judged at once (default: one per usable CPU)")
      ->option_text("JOBS")
      ->check(CLI::Range(1u, 1024u));
  std::string grid;
  app.add_option("--grid", grid,
                 "The rectangle the 40 x 25 cells cover, in frame pixels")
      ->option_text("X,Y,W,H");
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
