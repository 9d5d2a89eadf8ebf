/*
 * Turns the command line into a CheckCommand that says what to do: show help or the version,
 * report a usage error, or check a list of captures. parse_check_command lets the CLI library
 * split the arguments, tests the options and their combinations, gathers the captures from a
 * series or from operands, and last gives each one its output paths. A fault is returned as a
 * command of its own kind with a message, so nothing is printed and the program is not ended here.
 * The file system is consulted only to expand folders; no capture is opened.
 */
#include "check/check_options.h"

#include <filesystem>
#include <map>

#include <CLI/CLI.hpp>

#include "capture/frame_decoder.h"
#include "check/fix_commands.h"
#include "check/overlay.h"
#include "companion/command_words.h"
#include "companion/shot_list.h"
#include "companion/shown_name.h"
#include "companion/version_text.h"
#include "media/video_support.h"

namespace {

// Frame numbers run from 1 to 255; one transfer holds at most 255 frames.
constexpr std::uint32_t kMaxFrame = 255;

// A decimal number of digits alone, with an optional leading '+', up to
// |max|. False for anything else.
bool parse_decimal(const std::string& text, std::uint32_t max,
                   std::uint32_t& value) {
  // One leading plus sign is skipped. An empty text and a lone "+" both leave no digits and are
  // refused by the next test.
  std::size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Testing after each digit keeps v at or below a 32-bit limit before it is multiplied again,
    // so the 64-bit sum cannot overflow, however long the text. With a limit of 255, "256" goes 2,
    // 25, 256 and is refused; "007" gives 7. On failure the caller's value is left as it was.
    if (v > max) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

CheckCommand usage_error(const std::string& fault) {
  CheckCommand command;
  command.kind = CommandKind::kUsageError;
  command.text = fault;
  return command;
}

// The help text, in the family style of the three programs.
std::string help_text() {
  // The scale and the legend are taken from the overlay code, so the help follows a change made
  // there.
  const std::string scale = std::to_string(kOverlayScale);
  return usage_text() +
         "Explains what scantape would make of each screen capture, and "
         "why.\n"
         "\n"
         "Options:\n"
         "      --frame N       the frame number (1-255) the one CAPTURE "
         "must hold\n"
         "      --series PREFIX DIGITS COUNT\n"
         "                      check PREFIX + number padded to DIGITS "
         "digits + .bmp,\n"
         "                      frames 1 to COUNT (at most 255), as "
         "scantape reads them\n"
         "      --overlay DIR   write DIR/NAME.png, the capture with every "
         "cell marked\n"
         "      --rectify DIR   write DIR/NAME.bmp, the capture rectified to "
         "640 x 480\n"
         "      --grid X,Y,W,H  take the 40 x 25 cells to cover this "
         "rectangle\n"
         "                      instead of searching for them\n"
         "      --from TIME     check a recording's frames from TIME on\n"
         "      --to TIME       check a recording's frames up to TIME\n"
         "      --brief         print only what fails, and the summary\n"
         "  -h, --help          print this help and exit\n"
         "      --version       print the version and exit\n"
         "\n"
         "Each capture gets a verdict line, NAME: ..., then the reasons,\n"
         "indented; a summary line closes the output.\n"
         "\n"
         "A picture of any size, PNG or JPEG too, also gets the grid of its\n"
         "40 x 25 cells and, when it decodes there, an ffmpeg line that\n"
         "makes scantape's capture of it, shown to decode first.\n"
         "\n"
         "A VIDEO is a screen recording: each frame in the span from --from\n"
         "to --to (both included; TIME is seconds, 41.2, or [HH:]MM:SS[.mmm])\n"
         "gets a verdict line, FILE@HH:MM:SS.mmm: ...; a frame that does not\n"
         "decode is judged by its two fields, /top and /bottom. Its overlay\n"
         "and rectified picture are NAME@HH-MM-SS.mmm[-top|-bottom]. Captures\n"
         "are reported first, recordings after them, each with its summary.\n" +
         std::string(video_supported()
                         ? ""
                         : "This build reads no video: every VIDEO is "
                           "refused.\n") +
         "\n"
         "NAME is the capture's file name without directory and without\n"
         ".bmp (for --rectify, without any extension); two captures with\n"
         "the same NAME are refused. An overlay is\n"
         "written under a temporary name and renamed into place; it never\n"
         "replaces a capture being checked, nor a symbolic link. Each\n"
         "capture pixel becomes a " +
         scale + " x " + scale +
         " block; each of the 1000 cells is\n"
         "marked by a frame around the pixel that judges it:\n" +
         overlay_legend() +
         "\n"
         "A folder gives the pictures and recordings in it, in name order.\n"
         "\n"
         "Exit status: 0 when every capture decodes and, in the recordings,\n"
         "every frame from 1 to the highest seen is seen (frames caught\n"
         "mid-redraw are no failure), 1 when not or an overlay cannot be\n"
         "written, 2 for a command line that cannot be used.\n"
         "See the manual page scantape-check(1) for everything.";
}

}  // namespace

std::string usage_text() {
  return "Usage: scantape-check [--overlay DIR] [--frame N] CAPTURE...\n"
         "  or:  scantape-check [--overlay DIR] --series PREFIX DIGITS "
         "COUNT\n"
         "  or:  scantape-check [--from TIME] [--to TIME] [--overlay DIR] "
         "[--rectify DIR] VIDEO...\n";
}

std::string overlay_path(const std::string& dir, const std::string& name) {
  std::string base = base_name(name);
  const std::string extension = ".bmp";
  // Only a lower-case .bmp is removed, and only when something stands before it: cap007.bmp gives
  // cap007.png, shot.jpg gives shot.jpg.png, and a file named just .bmp keeps its name.
  if (base.size() > extension.size() &&
      base.compare(base.size() - extension.size(), extension.size(),
                   extension) == 0)
    base.resize(base.size() - extension.size());
  std::string path = dir;
  // An empty directory gets no slash, as that would turn a relative path into one at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + base + ".png";
}

std::string rectified_path(const std::string& dir, const std::string& name) {
  // Here any extension goes, unlike in overlay_path. So shot.png and shot.jpg have separate
  // overlays but share one rectified name, which parse_check_command refuses.
  const std::string stem = capture_stem(name);
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + stem + ".bmp";
}

CheckCommand parse_check_command(int argc, const char* const* argv,
                                 const std::string& version) {
  CLI::App app{
      "Checks screen captures for scantape: says why a capture "
      "fails, shows where the grid falls, and measures how far off "
      "it is.",
      "scantape-check"};
  // The library keeps references to these variables and fills them during parse, so they have to
  // outlive that call. Numbers are taken as text, which leaves their rules and messages to the
  // code below.
  std::string overlay_dir;
  std::string frame_text;
  std::string rectify_dir;
  std::string grid_text;
  std::vector<std::string> series;
  std::vector<std::string> names;
  std::string from_text;
  std::string to_text;
  app.add_option("--from", from_text, "check a recording's frames from TIME on")
      ->type_name("TIME");
  app.add_option("--to", to_text, "check a recording's frames up to TIME")
      ->type_name("TIME");
  app.add_option("--overlay", overlay_dir,
                 "write DIR/NAME.png, the capture with every cell marked")
      ->type_name("DIR");
  app.add_option("--rectify", rectify_dir,
                 "write DIR/NAME.bmp, the capture rectified to 640 x 480")
      ->type_name("DIR");
  app.add_option("--grid", grid_text,
                 "the rectangle of the 40 x 25 cells, instead of searching")
      ->type_name("X,Y,W,H");
  bool brief = false;
  app.add_flag("--brief", brief, "print only what fails, and the summary");
  app.add_option("--frame", frame_text,
                 "the frame number (1-255) the one CAPTURE must hold")
      ->type_name("N");
  // Exactly three values are required, which is why series[0] to series[2] can be used below once
  // the list is not empty.
  app.add_option("--series", series,
                 "check PREFIX + number + .bmp for frames 1 to COUNT")
      ->expected(3)
      ->type_name("PREFIX DIGITS COUNT");
  app.add_option("captures", names, "capture files, checked as they are")
      ->type_name("CAPTURE");
  app.set_version_flag("--version", "scantape-check " + version,
                       "print the version and exit");

  CheckCommand command;
  // On Windows, "/?" anywhere asks for help, as it does of Windows' own
  // commands.
  if (asks_for_help_windows_way(argc, argv)) {
    command.kind = CommandKind::kHelp;
    command.text = help_text();
    return command;
  }
  try {
    // The handlers for help and version have to come first: the library derives both from
    // ParseError, whose handler would otherwise report them as usage errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    command.kind = CommandKind::kHelp;
    command.text = help_text();
    return command;
  } catch (const CLI::CallForVersion&) {
    command.kind = CommandKind::kVersion;
    command.text = "scantape-check " + version + "\n" + kCopyrightLines;
    return command;
  } catch (const CLI::ParseError& error) {
    // The parser's words echo the values given, which may hold anything.
    return usage_error(shown_name(error.what()));
  } catch (const std::exception& error) {
    return usage_error(shown_name(error.what()));
  }

  command.overlay_dir = overlay_dir;
  // The count tells an option that was left out from one given with an empty value. Only the
  // second is an error.
  const bool overlay = app.count("--overlay") > 0;
  if (overlay && overlay_dir.empty())
    return usage_error("--overlay needs a directory");
  command.rectify_dir = rectify_dir;
  const bool rectify = app.count("--rectify") > 0;
  if (rectify && rectify_dir.empty())
    return usage_error("--rectify needs a directory");
  if (app.count("--grid") > 0) {
    if (!parse_grid_rectangle(grid_text, command.grid))
      return usage_error(
          "--grid needs X,Y,W,H, four numbers with W and H above 0: " +
          shown_name(grid_text));
    command.grid_given = true;
  }
  const bool from = app.count("--from") > 0;
  const bool to = app.count("--to") > 0;
  // An absent option is passed as nullopt rather than as empty text, so that the range parser can
  // tell the two apart.
  command.range = parse_video_range(
      from ? std::optional<std::string>(from_text) : std::nullopt,
      to ? std::optional<std::string>(to_text) : std::nullopt);
  if (!command.range.ok) return usage_error(shown_name(command.range.reason));
  if ((from || to) && (!series.empty() || app.count("--frame") > 0))
    return usage_error(
        "--from and --to go with VIDEO operands, not with --series or "
        "--frame");
  if (!series.empty()) {
    if (!names.empty())
      return usage_error("--series takes no CAPTURE operands");
    if (app.count("--frame") > 0)
      return usage_error("--frame goes with one CAPTURE, not with --series");
    std::uint32_t digits = 0;
    if (!parse_decimal(series[1], 0xFFFFFFFFu, digits))
      return usage_error("DIGITS must be a decimal number: " +
                         shown_name(series[1]));
    std::uint32_t count = 0;
    // COUNT is parsed with the full 32-bit limit so that 300 gets the message about one transfer
    // and not the one about decimal numbers.
    if (!parse_decimal(series[2], 0xFFFFFFFFu, count))
      return usage_error("COUNT must be a decimal number: " +
                         shown_name(series[2]));
    if (count > kMaxFrame)
      return usage_error("COUNT is " + shown_name(series[2]) +
                         ": at most 255 frames fit in one transfer");
    // Only the low 8 bits of the digit count reach the decoder.
    const auto digit_count = static_cast<std::uint8_t>(digits & 0xFF);
    // The counter is wider than a frame number on purpose: an 8-bit one would wrap from 255 to 0,
    // and with a COUNT of 255 the loop would not end.
    for (std::uint32_t n = 1; n <= count; ++n) {
      CaptureToCheck capture;
      capture.expected_frame = static_cast<std::uint8_t>(n);
      capture.name =
          capture_file_name(series[0], digit_count, capture.expected_frame);
      command.captures.push_back(capture);
    }
  } else {
    if (names.empty()) return usage_error("no CAPTURE given");
    // Zero stays in place when --frame is absent and means that any frame will do.
    std::uint32_t frame = 0;
    if (app.count("--frame") > 0) {
      if (names.size() != 1)
        return usage_error("--frame goes with exactly one CAPTURE");
      // parse_decimal accepts 0, so that value has to be refused separately.
      if (!parse_decimal(frame_text, kMaxFrame, frame) || frame == 0)
        return usage_error("--frame needs a frame number from 1 to 255: " +
                           shown_name(frame_text));
    }
    // A folder operand gives what it gives scantape-pick.
    std::vector<std::string> operands;
    for (const std::string& name : names) {
      std::error_code error;
      // The error code keeps a missing or unreadable path from throwing. Such a name is passed on
      // as a file, to be dealt with when it is checked.
      if (!std::filesystem::is_directory(name, error)) {
        operands.push_back(name);
        continue;
      }
      const ShotList list = list_shots({name});
      // One fault is enough to refuse the whole command, so a folder is not checked in part
      // without notice.
      if (!list.faults.empty())
        return usage_error("cannot list folder " + shown_name(name) + ": " +
                           list.faults.front().reason);
      // The folder's files take the place of the folder, which keeps the order of the operands.
      operands.insert(operands.end(), list.shots.begin(), list.shots.end());
    }
    // Names were given, but the folders among them may have held nothing to check.
    if (operands.empty()) return usage_error("no CAPTURE given");
    for (const std::string& name : operands) {
      CaptureToCheck capture;
      capture.name = name;
      capture.expected_frame = static_cast<std::uint8_t>(frame);
      command.captures.push_back(capture);
    }
  }
  if (overlay) {
    // Maps each output path to the capture that claimed it first. a/x.bmp and b/x.bmp both lead to
    // x.png, and one overlay would overwrite the other; the same capture named twice is refused in
    // the same way.
    std::map<std::string, std::string> taken;
    for (CaptureToCheck& capture : command.captures) {
      capture.overlay = overlay_path(overlay_dir, capture.name);
      // emplace leaves an existing entry alone, so at->second is still the earlier capture's name
      // for the message.
      const auto [at, fresh] = taken.emplace(capture.overlay, capture.name);
      if (!fresh)
        return usage_error(
            shown_name(capture.name) + " and " + shown_name(at->second) +
            " would share the overlay " + shown_name(capture.overlay));
    }
  }
  if (rectify) {
    // A map of its own is enough, because rectified files end in .bmp and overlays in .png and so
    // cannot collide.
    std::map<std::string, std::string> taken;
    for (CaptureToCheck& capture : command.captures) {
      capture.rectified = rectified_path(rectify_dir, capture.name);
      const auto [at, fresh] = taken.emplace(capture.rectified, capture.name);
      if (!fresh)
        return usage_error(shown_name(capture.name) + " and " +
                           shown_name(at->second) +
                           " would share the rectified capture " +
                           shown_name(capture.rectified));
    }
  }
  command.brief = brief;
  // The kind is set last, after every test that could refuse the command.
  command.kind = CommandKind::kCheck;
  return command;
}
