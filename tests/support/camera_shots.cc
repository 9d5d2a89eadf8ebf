// Writes a camera chain's pictures of the sender's screen for inspection:
// 3 frames of 3 shots each as JPEGs (the hand moving between shots), a PNG
// of the first shot, the truth of every shot (the cell area's corners),
// and, for a video chain, a handheld H.264 recording of the 3 frames.
//
//   scantape_camera_shots PRESET OUTDIR

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/camera_recording.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr unsigned kFrames = 3;
// The seeds f * 10 + s below stay distinct up to ten shots a frame; an eleventh of frame 1 would
// get 21, the seed of frame 2's first.
constexpr unsigned kShots = 3;

// Writes |bytes| beside |path| first, then renames it into place.
bool write_whole(const std::string& path,
                 const std::vector<std::uint8_t>& bytes) {
  const std::string part = path + ".part";
  std::error_code error;
  // An empty buffer counts as a failure, so an encoder that returned nothing leaves no empty file
  // under the final name.
  if (bytes.empty() || !write_file(part, bytes)) {
    std::filesystem::remove(part, error);
    return false;
  }
  std::filesystem::rename(part, path, error);
  // The failure branch has returned by now, so |error| holds the rename's result alone.
  return !error;
}

// The steady clock does not jump when the system's time is set.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

// Exits with 2 for wrong arguments, 1 when something cannot be made or written, and 0 otherwise.
// Files finished before a failure stay in place.
int main(int argc, char** argv) {
  CameraPreset preset;
  if (argc != 3 || !find_camera_preset(argv[1], preset)) {
    std::fprintf(stderr,
                 "usage: scantape_camera_shots PRESET OUTDIR\n"
                 "presets:");
    for (const CameraPreset& p : camera_presets())
      std::fprintf(stderr, " %s", p.name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string dir = argv[2];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot make %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  // Gathers the bytes of the stills' frames in order, so that the video shows the same data.
  std::vector<std::uint8_t> payload;
  std::string truth_text;
  for (unsigned f = 1; f <= kFrames; ++f) {
    const auto bytes = random_payload(f);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    const Screen screen =
        frame_screen(bytes.data(), static_cast<std::uint8_t>(f));
    for (unsigned s = 1; s <= kShots; ++s) {
      CameraScene scene = preset.scene;
      // Each shot is shaken from the preset's own pose rather than from the shot before, so the
      // offsets do not add up.
      scene.pose =
          shaken_pose(preset.scene.pose, preset.shot_shake, f * 10 + s);
      const auto start = std::chrono::steady_clock::now();
      const SimulatedFrame frame = camera_frame(screen, scene, f * 10 + s);
      const double took = seconds_since(start);
      char name[64];
      std::snprintf(name, sizeof name, "%s-f%u-s%u", preset.name.c_str(), f, s);
      const std::string jpeg = dir + "/" + name + ".jpg";
      // The short circuit writes the preview for the very first shot only, and only once its JPEG
      // is in place.
      if (!write_whole(jpeg, jpeg_file(frame, preset.jpeg_quality)) ||
          (f == 1 && s == 1 &&
           !write_whole(dir + "/" + preset.name + "-preview.png",
                        png_file(frame)))) {
        std::fprintf(stderr, "cannot write %s\n", jpeg.c_str());
        return 1;
      }
      // Uses the shaken scene, so the corners fit this very picture; they run clockwise from the
      // screen's top left.
      const CameraTruth truth = camera_truth(scene);
      char line[256];
      std::snprintf(line, sizeof line,
                    "%s.jpg corners %.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f "
                    "%s\n",
                    name, truth.corners[0].x, truth.corners[0].y,
                    truth.corners[1].x, truth.corners[1].y, truth.corners[2].x,
                    truth.corners[2].y, truth.corners[3].x, truth.corners[3].y,
                    truth.inside ? "inside" : "cells outside the picture");
      truth_text += line;
      std::printf("Wrote %s (%dx%d, rendered in %.2f s)\n", jpeg.c_str(),
                  frame.width, frame.height, took);
    }
  }
  // The truth is written once, after all shots, so a run that fails midway does not replace an
  // earlier truth file with part of one.
  const std::string truth_path = dir + "/" + preset.name + "-truth.txt";
  if (!write_whole(truth_path, std::vector<std::uint8_t>(truth_text.begin(),
                                                         truth_text.end()))) {
    std::fprintf(stderr, "cannot write %s\n", truth_path.c_str());
    return 1;
  }
  if (preset.video) {
    const std::string video = dir + "/" + preset.name + ".mp4";
    const auto start = std::chrono::steady_clock::now();
    // The default plan holds a screen for 12 pictures at 30 fps, or 0.4 s.
    const CameraRecording recording =
        make_camera_recording(payload, preset, CameraRecordingPlan{}, video);
    if (!recording.ok) {
      std::fprintf(stderr, "cannot record %s: %s\n", video.c_str(),
                   recording.error.c_str());
      return 1;
    }
    // There is one truth for each picture taken, so their number is the video's length in frames.
    std::printf("Wrote %s (%zu frames in %.1f s)\n", video.c_str(),
                recording.truths.size(), seconds_since(start));
  }
  return 0;
}
