#ifndef SCANTAPE_COMPANION_RECORDING_NAME_H_
#define SCANTAPE_COMPANION_RECORDING_NAME_H_

// Whether an operand is a recording rather than a picture: the one rule
// both companions read their operands by; and the names both give a
// recording's shots.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The first bytes of a file that tell a recording from a picture: enough
// for the longest image signature told apart.
constexpr std::size_t kRecordingLeadBytes = 16;

// True when |name| ends in |lower| (lower case ASCII) with its letters in
// any case: how both companions tell a file's kind by its name.
bool ends_in_any_case(const std::string& name, std::string_view lower);

// True for a name that recordings are given in (.mkv, .mp4, .avi, .mov,
// .nut, .webm, .m4v, .ts, in any letter case).
bool has_video_extension(const std::string& name);

// True for a name that pictures are given in (.bmp, .png, .jpg, .jpeg,
// .gif, in any letter case): such a file is never read as a recording.
bool named_as_picture(const std::string& name);

// True when the first |got| bytes of a file, |lead|, are those of a
// recording: at least two, and no BMP's, PNG's or JPEG's signature.
bool lead_is_recording(const std::uint8_t* lead, std::size_t got);

// True when operand |name| is read as a recording: not named_as_picture(),
// a regular file (a pipe or FIFO is never read here: its bytes are a
// capture's), and lead_is_recording() on its first kRecordingLeadBytes.
bool is_recording(const std::string& name);

// The name of the shot of recording |recording| at |ms| from the start of
// its stream: RECORDING@HH:MM:SS.mmm (shot_time_text()) for a whole frame,
// |field| 0, with "/top" or "/bottom" for its field 1 or 2.
std::string video_shot_name(const std::string& recording, std::int64_t ms,
                            std::uint8_t field);

#endif  // SCANTAPE_COMPANION_RECORDING_NAME_H_
