/*
 * Tells recordings from pictures by name, file type and leading bytes, and names the shots of a
 * recording. is_recording() tries the name first, as that needs no disk access, and opens only
 * regular files. It does not ask has_video_extension(), so a recording under an unusual name is
 * still found by its bytes.
 */
#include "companion/recording_name.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "media/image_file.h"
#include "media/shot_time.h"

// Only the letters of |name| are lowered, so a capital in |lower| would never match.
bool ends_in_any_case(const std::string& name, std::string_view lower) {
  if (name.size() < lower.size()) return false;
  const std::size_t at = name.size() - lower.size();
  // ASCII letters alone, whatever the locale: "FILE.AVI" is a recording
  // where the locale lowers 'I' to a dotless i too.
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char c = name[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[k]) return false;
  }
  return true;
}

bool has_video_extension(const std::string& name) {
  for (std::string_view ending :
       {".mkv", ".mp4", ".avi", ".mov", ".nut", ".webm", ".m4v", ".ts"})
    if (ends_in_any_case(name, ending)) return true;
  return false;
}

bool named_as_picture(const std::string& name) {
  // The extension alone: "dir/.bmp" is a file with no extension.
  const std::string extension =
      std::filesystem::path(name).extension().string();
  for (std::string_view ending : {".bmp", ".png", ".jpg", ".jpeg", ".gif"})
    if (extension.size() == ending.size() &&
        ends_in_any_case(extension, ending))
      return true;
  return false;
}

bool lead_is_recording(const std::uint8_t* lead, std::size_t got) {
  return got >= 2 && image_kind(lead, got) == ImageKind::kOther;
}

bool is_recording(const std::string& name) {
  if (named_as_picture(name)) return false;
  std::error_code error;
  // A failed look-up sets |error| instead of throwing and counts as no recording.
  if (!std::filesystem::is_regular_file(name, error)) return false;
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  char lead[kRecordingLeadBytes] = {};
  file.read(lead, sizeof lead);
  // A file shorter than |lead| fails the read, yet gcount() still tells how many bytes arrived,
  // and those are judged.
  const auto got = static_cast<std::size_t>(file.gcount());
  return lead_is_recording(reinterpret_cast<const std::uint8_t*>(lead), got);
}

// For "a.mkv", 65000 ms and field 2 this gives "a.mkv@00:01:05.000/bottom".
std::string video_shot_name(const std::string& recording, std::int64_t ms,
                            std::uint8_t field) {
  std::string name = recording + "@" + shot_time_text(ms);
  if (field == 1) name += "/top";
  if (field == 2) name += "/bottom";
  return name;
}
