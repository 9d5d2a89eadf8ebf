#ifndef SCANTAPE_TESTS_SUPPORT_GRABBER_SIMULATOR_H_
#define SCANTAPE_TESTS_SUPPORT_GRABBER_SIMULATOR_H_

// Frames as capture chains other than the canonical one record the sender's
// screen: its 320 x 200 pixels (40 x 25 cells of 8 x 8) placed at any
// rectangle of a frame of any size, resampled by nearest neighbour or
// bilinearly, then, as analog and compressed chains do, blurred, noisy,
// squeezed to video levels, or passed through JPEG or H.264.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_view.h"
#include "tests/support/capture_painter.h"

// The sender's screen in pixels.
constexpr int kSenderWidth = 320;
constexpr int kSenderHeight = 200;

// A picture of 3 bytes a pixel (blue, green, red), top row first, no fill.
struct SimulatedFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  FrameView view() const {
    return FrameView{pixels.data(), width, height,
                     static_cast<std::ptrdiff_t>(width) * 3};
  }
};

// Where the sender's screen lands in the frame, in frame pixels.
struct ScreenPlacement {
  double left = 0;
  double top = 0;
  double width = kSenderWidth;
  double height = kSenderHeight;
};

enum class Resampling { kNearest, kBilinear };

// |screen| (its cells and border) rendered into a |width| x |height| frame.
SimulatedFrame render_screen(const Screen& screen, int width, int height,
                             const ScreenPlacement& placement,
                             Resampling resampling);

// A Gaussian blur of |sigma| frame pixels along rows and columns, as an
// analog signal and a grabber's filters smear the picture.
void blur_frame(SimulatedFrame& frame, double sigma);

// Gaussian noise of |sigma| levels on every component, the same for the
// same |variant|.
void add_noise(SimulatedFrame& frame, double sigma, unsigned variant);

// Video's limited range: levels 0-255 squeezed to 16-235.
void limit_range(SimulatedFrame& frame);

// Encodes the frame as a JPEG of |quality| (1-100) in memory and decodes it
// back. False when either step fails.
bool jpeg_round_trip(SimulatedFrame& frame, int quality);

// The ffmpeg program can encode H.264.
bool h264_available();

// Encodes the frame with the ffmpeg program as H.264 at 4:2:0 with the
// quantiser |qp| and decodes it back, through files in |directory|. False
// when ffmpeg fails.
bool h264_round_trip(SimulatedFrame& frame, const std::string& directory,
                     int qp);

#endif  // SCANTAPE_TESTS_SUPPORT_GRABBER_SIMULATOR_H_
