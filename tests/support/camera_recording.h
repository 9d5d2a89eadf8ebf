#ifndef SCANTAPE_TESTS_SUPPORT_CAMERA_RECORDING_H_
#define SCANTAPE_TESTS_SUPPORT_CAMERA_RECORDING_H_

// Handheld recordings of a transfer as a camera pointed at the screen makes
// them: the sender's screens (each held, with torn redraws between them, as
// the grabber recordings have them) taken by the camera simulator on a
// drifting, trembling handheld path, and encoded by the ffmpeg program as
// H.264 at 30 fps in MP4. POSIX only, like the recordings it builds on.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/camera_simulator.h"

// How the sender's screens are shown, and the path's variant.
struct CameraRecordingPlan {
  // Video frames of each whole screen, and torn ones between two.
  unsigned hold = 12;
  unsigned torn = 2;
  // Video frames after the last screen that show the next frame's screen
  // with its control block's sum wrong, as a screen damaged on its way:
  // they show a screen but decode as none (their number is 0).
  unsigned damaged = 0;
  int fps = 30;
  // The handheld path and the sensor noise follow from this.
  unsigned variant = 1;
  // Threads ffmpeg may use to encode.
  int threads = 4;
};

// A recording made, with the truth of every video frame.
struct CameraRecording {
  bool ok = false;
  // Why it could not be made (ffmpeg's own words when it failed).
  std::string error;
  std::string path;
  // The transfer's frame count and its data, 120 bytes a frame padded
  // with zeros.
  unsigned frame_count = 0;
  std::vector<std::uint8_t> payload;
  // For each video frame: the frame number it shows whole (0 for a torn
  // screen), and where its cells fall.
  std::vector<unsigned> numbers;
  std::vector<CameraTruth> truths;
};

// Records the transfer of |payload| through |preset|'s camera (its video
// settings and picture size, whether or not it is a video chain) as the
// MP4 file |path|, written whole or not at all. Pictures are rendered and
// streamed one at a time.
CameraRecording make_camera_recording(const std::vector<std::uint8_t>& payload,
                                      const CameraPreset& preset,
                                      const CameraRecordingPlan& plan,
                                      const std::string& path);

#endif  // SCANTAPE_TESTS_SUPPORT_CAMERA_RECORDING_H_
