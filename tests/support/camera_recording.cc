/*
 * Renders a transfer as a handheld film of the sender's screen, streaming each picture raw to an
 * ffmpeg child process. make_camera_recording() settles the picture size first, turns the payload
 * into runs of held and torn screens, and then takes every picture through the camera simulator.
 * The frame numbers and cell positions are appended in step with the pictures sent, so index i of
 * both lists belongs to video frame i. The encoder writes to a side file, which takes the final
 * name only after ffmpeg has ended without an error.
 */
#include "tests/support/camera_recording.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/capture_painter.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/video_recording.h"

namespace {

// Raw video carries no header, so the size and pixel format named for the input must match the
// pictures sent; |scene| must already have its final size. The mp4 format is spelled out because
// the output name ends in ".part", which tells ffmpeg nothing.
std::vector<std::string> encoder_arguments(const std::string& program,
                                           const CameraScene& scene,
                                           const CameraPreset& preset,
                                           const CameraRecordingPlan& plan,
                                           const std::string& output) {
  return {program,
          "-nostdin",
          "-hide_banner",
          "-loglevel",
          "error",
          "-y",
          "-f",
          "rawvideo",
          "-pix_fmt",
          "bgr24",
          "-s",
          std::to_string(scene.width) + "x" + std::to_string(scene.height),
          "-r",
          std::to_string(plan.fps),
          "-i",
          "-",
          "-c:v",
          "libx264",
          "-crf",
          std::to_string(preset.crf),
          "-pix_fmt",
          "yuv420p",
          "-movflags",
          "+faststart",
          "-threads",
          std::to_string(std::max(1, plan.threads)),
          "-f",
          "mp4",
          output};
}

}  // namespace

CameraRecording make_camera_recording(const std::vector<std::uint8_t>& payload,
                                      const CameraPreset& preset,
                                      const CameraRecordingPlan& plan,
                                      const std::string& path) {
  CameraRecording recording;
  recording.path = path;
  // Rounds up: at 120 bytes a frame, 121 bytes make (121 + 119) / 120 = 2 frames. An empty payload
  // gives 0 and is refused below.
  recording.frame_count = static_cast<unsigned>(
      (payload.size() + kFramePayload - 1) / kFramePayload);
  recording.payload = payload;
  recording.payload.resize(recording.frame_count * kFramePayload, 0);
  const std::string program = ffmpeg_program();
  if (program.empty()) {
    recording.error = "the ffmpeg program is not installed";
    return recording;
  }
  CameraScene scene = preset.scene;
  // The pose counts in shares of the picture's width, so the screen keeps its share of the width
  // when the video size replaces the still's.
  if (preset.video_width > 0 && preset.video_height > 0) {
    scene.width = preset.video_width;
    scene.height = preset.video_height;
  }
  // x264 at 4:2:0 wants even sides.
  scene.width = std::clamp(scene.width, 2, kCameraMaxSide) / 2 * 2;
  // Halving and doubling drops an odd side's last pixel, 721 to 720; the lower bound of 2 keeps
  // the result above zero.
  scene.height = std::clamp(scene.height, 2, kCameraMaxSide) / 2 * 2;
  if (plan.fps < 1 || plan.hold < 1 || recording.frame_count == 0) {
    recording.error = "the plan gives no pictures to record";
    return recording;
  }
  VideoRecordingPlan shown;
  shown.hold = plan.hold;
  shown.torn = plan.torn;
  std::vector<PictureRun> runs = recording_runs(payload, shown);
  if (plan.damaged > 0) {
    std::vector<std::uint8_t> next(kFramePayload);
    // A fixed filler that runs 13, 110, 207, 48 and so on, modulo 256.
    for (std::size_t i = 0; i < next.size(); ++i)
      next[i] = static_cast<std::uint8_t>(i * 97 + 13);
    const auto number = static_cast<std::uint8_t>(recording.frame_count + 1);
    std::array<std::uint8_t, 4> control = control_block(next.data(), number);
    // XOR with a nonzero value is certain to change the byte, so the block no longer matches the
    // data.
    control[1] = static_cast<std::uint8_t>(control[1] ^ 0x5A);
    runs.push_back({frame_screen(next.data(), control), 0, plan.damaged});
  }

  const std::string part = path + ".part";
  const std::string log = path + ".log";
  PictureEncoder encoder;
  if (!start_picture_encoder(
          encoder_arguments(program, scene, preset, plan, part), log, encoder,
          recording.error))
    return recording;
  // After a failed send no more pictures are rendered, but the encoder is still finished below, to
  // collect its status and messages.
  bool sent = true;
  // Counts on across runs, so the hand's path does not jump back when the screen changes.
  int frame = 0;
  for (const PictureRun& run : runs) {
    for (unsigned i = 0; i < run.pictures && sent; ++i, ++frame) {
      CameraScene moved = scene;
      moved.pose =
          handheld_pose(scene.pose, preset.path, frame, plan.fps, plan.variant);
      // Each picture gets its own noise: variant 1 and frame 5 give 7924. Neighbouring variants
      // share numbers only in recordings longer than 7919 frames.
      const SimulatedFrame picture =
          camera_frame(run.screen, moved,
                       plan.variant * 7919u + static_cast<unsigned>(frame));
      sent = send_picture(encoder, picture);
      recording.numbers.push_back(run.number);
      // Taken from the moved scene the picture was rendered from, not from the preset's.
      recording.truths.push_back(camera_truth(moved));
    }
  }
  const int status = finish_picture_encoder(encoder);
  std::ifstream messages_file(log, std::ios::binary);
  const std::string messages(std::istreambuf_iterator<char>(messages_file), {});
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
  if (!sent || status != 0) {
    recording.error = "ffmpeg failed (exit status " + std::to_string(status) +
                      ")" + (messages.empty() ? "" : ": " + messages);
    std::filesystem::remove(part, ignored);
    return recording;
  }
  std::error_code error;
  // The side file lies in the same directory, so the rename stays within one file system.
  std::filesystem::rename(part, path, error);
  if (error) {
    recording.error = "cannot name " + path + ": " + error.message();
    std::filesystem::remove(part, ignored);
    return recording;
  }
  recording.ok = true;
  return recording;
}
