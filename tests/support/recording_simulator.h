#ifndef SCANTAPE_TESTS_SUPPORT_RECORDING_SIMULATOR_H_
#define SCANTAPE_TESTS_SUPPORT_RECORDING_SIMULATOR_H_

// Paints a sender session the way a screen recording shows it: every
// frame held on screen for several shots, the change from one frame to the
// next drawn in steps (rows of the new frame over the old one, top first),
// frames lost where asked, and the noise of a lossy recording where asked.
// A step of a change is a screen torn at a grid row: the new frame's rows
// above it over the old frame's rows below, control block included.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/capture_painter.h"

struct RecordingPlan {
  // Shots of each whole frame.
  unsigned shots_per_frame = 3;
  // One shot for each step of a change of frame: the screen with this many
  // rows (of 25) of the new frame drawn over the old one.
  std::vector<int> transition_rows = {9, 18};
  // Shots of each step of a change: more than |shots_per_frame| for a
  // redraw slower than the hold, when torn screens outnumber whole ones.
  unsigned shots_per_step = 1;
  // Frames whose shots the recording lost, with the change away from them.
  std::vector<unsigned> lost_frames;
  // Each colour component of each pixel moved by up to this much, up or
  // down, as video compression does; 0 for clean shots.
  unsigned noise = 0;
  unsigned noise_variant = 1;
  // Shots are named PREFIX + number from |first_number| padded to |digits|.
  unsigned digits = 5;
  unsigned first_number = 1;
};

// |next| drawn over |previous| in its first |rows| rows of cells.
Screen drawn_over(const Screen& previous, const Screen& next, int rows);

// The screens of the sender session carrying |data| (120 bytes a frame,
// the last padded with zeros), in the order the recording shows them.
std::vector<Screen> recording_screens(const std::vector<std::uint8_t>& data,
                                      const RecordingPlan& plan);

// Paints the recording as numbered shots; returns the number of shots, or
// -1 when a file cannot be written.
int paint_recording(const std::vector<std::uint8_t>& data,
                    const std::string& prefix, const RecordingPlan& plan);

#endif  // SCANTAPE_TESTS_SUPPORT_RECORDING_SIMULATOR_H_
