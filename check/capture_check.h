#ifndef SCANTAPE_CHECK_CAPTURE_CHECK_H_
#define SCANTAPE_CHECK_CAPTURE_CHECK_H_

// Checks one capture: reads it as scantape does, judges it with the grid
// at rest, searches the offsets under which it decodes and, where scantape
// does not decode it as it is, finds the grid of the picture it holds.

#include <cstdint>
#include <string>

#include "capture/capture_reader.h"
#include "capture/frame_judge.h"
#include "capture/grid_search.h"
#include "check/frame_grid.h"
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

#endif  // SCANTAPE_CHECK_CAPTURE_CHECK_H_
