#include "check/fix_commands.h"

#include <filesystem>

#include "capture/frame_decoder.h"
#include "capture/grid_search.h"
#include "companion/command_words.h"
#include "companion/shown_name.h"

namespace {

// A file name as a shell word that no command reads as an option.
std::string file_word(const std::string& name) {
  return shell_quote(!name.empty() && name[0] == '-' ? "./" + name : name);
}

// |name| without its extension, if it has one.
std::string without_extension(const std::string& name) {
  const std::filesystem::path path(name);
  if (!path.has_extension() || !path.has_stem()) return name;
  return name.substr(0, name.size() - path.extension().string().size());
}

}  // namespace

std::string base_name(const std::string& name) {
  return std::filesystem::path(name).filename().string();
}

std::string convert_line(const std::string& name, const std::string& kept) {
  if (has_control_characters(name))
    return "rename the file first: its name holds control characters";
  const std::string target = without_extension(name) + ".bmp";
  if (target != name)
    return "convert " + file_word(name) + " -resize " +
           shell_quote("640x480!") + " -type TrueColor " +
           shell_quote("BMP3:" + target);
  const std::string input = without_extension(name) + kept;
  return "convert " + file_word(input) + " -resize " + shell_quote("640x480!") +
         " -type TrueColor " + shell_quote("BMP3:" + target) +
         ", after renaming the capture to " + shell_quote(input) +
         " so that it is kept";
}

std::string ffmpeg_align_line(const std::string& name, int dx, int dy) {
  // The picture is padded by the search's reach on every side, then the
  // 640 x 480 window is cut out |dx| pixels left of where it was (so the
  // content moves right by dx) and |dy| above. Reading as one BMP stream
  // through the file protocol keeps ffmpeg from taking the name for an
  // option, a protocol or a numbered pattern.
  const std::string base = base_name(name);
  const std::string stem = capture_stem(name);
  const int reach = kGridSearchReach;
  const std::string filter =
      "pad=" + std::to_string(kCaptureWidth + 2 * reach) + ":" +
      std::to_string(kCaptureHeight + 2 * reach) + ":" + std::to_string(reach) +
      ":" + std::to_string(reach) + ",crop=" + std::to_string(kCaptureWidth) +
      ":" + std::to_string(kCaptureHeight) + ":" + std::to_string(reach - dx) +
      ":" + std::to_string(reach - dy);
  return "ffmpeg -y -f bmp_pipe -i " + shell_quote("file:" + base) + " -vf " +
         shell_quote(filter) + " -pix_fmt bgr24 -frames:v 1 -update 1 " +
         shell_quote("file:" + stem + "-aligned.bmp");
}

std::string capture_stem(const std::string& name) {
  return without_extension(base_name(name));
}

std::string ffmpeg_scale_line(const std::string& name, ImageKind kind,
                              const ScaleFix& fix, std::int32_t width,
                              std::int32_t height) {
  // The picture is read as one image stream of its own kind through the
  // file protocol, so that ffmpeg takes the name for neither an option, a
  // protocol nor a numbered pattern.
  const char* demuxer = kind == ImageKind::kPng    ? "png_pipe"
                        : kind == ImageKind::kJpeg ? "jpeg_pipe"
                                                   : "bmp_pipe";
  return std::string("ffmpeg -y -f ") + demuxer + " -i " +
         shell_quote("file:" + base_name(name)) + " -vf " +
         shell_quote(scale_fix_filter(fix, width, height)) +
         " -pix_fmt bgr24 -frames:v 1 -update 1 " +
         shell_quote("file:" + capture_stem(name) + "-aligned.bmp");
}
