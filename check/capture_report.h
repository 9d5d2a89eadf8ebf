#ifndef SCANTAPE_CHECK_CAPTURE_REPORT_H_
#define SCANTAPE_CHECK_CAPTURE_REPORT_H_

// Checks one capture and puts what was found into words: a verdict line
// that starts with the capture's name, then the reasons, indented.

#include <cstdint>
#include <memory>
#include <string>

#include "capture/capture_reader.h"
#include "capture/frame_judge.h"
#include "capture/grid_search.h"
#include "check/frame_grid.h"
#include "companion/command_words.h"
#include "media/frame.h"

// Everything found about one capture.
struct CaptureCheck {
  std::string name;
  // The frame number it must hold; 0 when it is read from the capture.
  std::uint8_t expected_frame = 0;
  CaptureRead read;
  // Valid when read.accepted().
  FrameJudgement judgement;
  GridSearch alignment;
  // The capture decodes as it must with the grid moved to the alignment's
  // best offset, judged again in memory: a fix is printed only when true.
  // Left false when the best offset is the rest position.
  bool best_verified = false;
  // The grid of the frame as it is, of any size and format: looked for
  // when scantape does not read the file as a capture, when it reads it
  // but no whole-pixel move decodes it, and when a grid is given.
  FrameGrid grid;
};

// The file name without its directory and without its extension, whatever
// that is: the NAME of NAME-aligned.bmp and of the rectified capture.
std::string capture_stem(const std::string& name);

// Reads capture |name| into |pixels| (kCapturePixelDataBytes), judges it
// with the grid at rest and searches the offsets under which it decodes.
// Then, when scantape does not decode it as it is or |given| is set, reads
// it as a picture of any size into |frame| (when scantape does not accept
// the file; a 640 x 480 capture it accepts stays in |pixels|) and finds
// the grid there, or takes |given|.
void check_capture(const std::string& name, std::uint8_t expected_frame,
                   std::uint8_t* pixels, CaptureCheck& check,
                   const GridRectangle* given = nullptr,
                   Frame* frame = nullptr);

// The frame number the capture decodes as at rest, 0 when it does not.
std::uint8_t decoded_frame(const CaptureCheck& check);

// It decodes, but a deciding component is close to a threshold.
bool capture_fragile(const CaptureCheck& check);

// The verdict line and the reasons, each line ending in a newline.
std::string capture_report(const CaptureCheck& check);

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

#endif  // SCANTAPE_CHECK_CAPTURE_REPORT_H_
