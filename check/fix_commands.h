#ifndef SCANTAPE_CHECK_FIX_COMMANDS_H_
#define SCANTAPE_CHECK_FIX_COMMANDS_H_

// The command lines a report prints to fix a capture: ffmpeg moving or
// scaling the picture into scantape's layout, ImageMagick converting it;
// quoted for the host's shell, naming files without their directory, to be
// run in the capture's folder.

#include <cstdint>
#include <string>

#include "check/frame_grid.h"
#include "media/image_file.h"

// |name| without its directory: the fix commands are run in the capture's
// folder, and an overlay is named after the capture alone.
std::string base_name(const std::string& name);

// The file name without its directory and without its extension, whatever
// that is: the NAME of NAME-aligned.bmp and of the rectified capture.
std::string capture_stem(const std::string& name);

// Words that turn capture |name| into a BMP in scantape's layout under the
// name scantape reads, |name| with .bmp for its extension. The command never
// writes its input: a capture already named so is first to be renamed, to
// |kept| (its own extension), and the command reads that. A name with a
// control character cannot be typed as printed, so only renaming is asked.
std::string convert_line(const std::string& name, const std::string& kept);

// The ffmpeg command that moves capture |name|'s picture by (|dx|, |dy|)
// pixels and saves it as NAME-aligned.bmp in scantape's layout; it names
// files without their directory, to be run in the capture's folder.
std::string ffmpeg_align_line(const std::string& name, int dx, int dy);

// The ffmpeg command that scales picture |name| (an image of |kind|, of
// |width| x |height|) by |fix| and saves it as NAME-aligned.bmp in
// scantape's layout, to be run in the picture's folder.
std::string ffmpeg_scale_line(const std::string& name, ImageKind kind,
                              const ScaleFix& fix, std::int32_t width,
                              std::int32_t height);

#endif  // SCANTAPE_CHECK_FIX_COMMANDS_H_
