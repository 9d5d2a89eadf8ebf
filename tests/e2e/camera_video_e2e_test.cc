// Runs the built scantape-pick then scantape as a user would on recordings
// of the screen taken by a camera (H.264 at 30 fps in MP4, torn redraws
// between the screens), by hand or from a tripod, through every camera
// chain: where no axis-aligned grid settles on the frames, the camera
// search finds each frame's screen, followed from frame to frame; where
// one does (a screen seen straight on), the grid reads them; and scantape
// makes the very K7 that perfect captures give. scantape-check names each
// decoded frame's map or grid and rectifies it, and marks on its overlay
// the cells of a frame that decodes at none. Frames after the last one
// counted that show a screen are named. A recording that shows no screen
// is refused, and no capture written.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/camera_recording.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kFrames = 3;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Bytes transfer_data(unsigned variant) {
  Bytes data(kFrames * kFramePayload - 41);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 53 + i / 120 * 29 + variant * 7);
  return data;
}

// A chain recorded as video; whether no axis-aligned grid reads its frames,
// so that each is searched as a camera's picture (the CRT television, the
// wide lens and the tripod seen straight on are read by a grid); and
// whether they are read by their own light (the captures then painted
// from classified cells) rather than by scantape's rule (rectified through
// the map).
struct Chain {
  const char* name;
  bool camera;
  bool painted;
};

// Tests name a chain by its preset.
void PrintTo(const Chain& chain, std::ostream* out) { *out << chain.name; }

class CameraVideoTest : public testing::TestWithParam<Chain> {
 protected:
  void SetUp() override { REQUIRE_FFMPEG(); }

  ChildResult run(const std::string& program,
                  std::vector<std::string> arguments,
                  const std::string& input = "") {
    ChildRun child;
    child.program = program;
    child.arguments = std::move(arguments);
    child.working_dir = dir_.path();
    child.input = input;
    child.default_signals = true;
    child.timeout_seconds = 300;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    accept_windows_separators(result);
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  Bytes file(const std::string& name) const {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

  Bytes scantape_k7(const std::string& prefix) {
    fs::remove(dir_.file("prog.k7"));
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {},
            prefix + " 3 " + std::to_string(kFrames) + " prog 8192 8704\n");
    EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
    return file("prog.k7");
  }

  Bytes reference_k7(const Bytes& data) {
    Bytes padded = data;
    padded.resize(kFrames * kFramePayload, 0);
    for (unsigned n = 1; n <= kFrames; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "ref%03u.bmp", n);
      EXPECT_TRUE(write_file(
          dir_.file(name),
          capture_bytes(frame_screen(padded.data() + (n - 1) * kFramePayload,
                                     static_cast<std::uint8_t>(n)))));
    }
    return scantape_k7("ref");
  }

  void expect_check_names_the_maps(const CameraRecording& recording,
                                   const Chain& chain);

  ScratchDir dir_;
};

TEST_P(CameraVideoTest, PickedRecordingGivesTheExactK7AndCheckNamesItsMaps) {
  const Chain chain = GetParam();
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset(chain.name, preset));
  const Bytes data = transfer_data(preset.scene.room.variant);
  CameraRecordingPlan plan;
  plan.hold = 6;
  plan.torn = 2;
  plan.threads = 2;
  const CameraRecording recording =
      make_camera_recording(data, preset, plan, dir_.file("rec.mp4"));
  ASSERT_TRUE(recording.ok) << recording.error;
  const Bytes reference = reference_k7(data);
  ASSERT_FALSE(reference.empty());

  const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "rec.mp4"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  // The recording is as large as the camera films (a 12 MP phone in 4K).
  const int width =
      preset.video_width > 0 ? preset.video_width : preset.scene.width;
  const int height =
      preset.video_height > 0 ? preset.video_height : preset.scene.height;
  const std::string size =
      std::to_string(width) + " x " + std::to_string(height) + " shots";
  if (chain.camera) {
    EXPECT_TRUE(
        has(r.out, "screen found in each shot by a camera map in the " + size))
        << r.out;
  } else {
    EXPECT_EQ(r.out.rfind("grid: 40 x 25 cells at x ", 0), 0u) << r.out;
    EXPECT_FALSE(has(r.out, "camera map")) << r.out;
  }
  EXPECT_TRUE(has(r.out, chain.painted
                             ? "3 rectified captures, painted from classified "
                               "cells\n"
                             : "3 rectified captures\n"))
      << r.out;
  EXPECT_EQ(scantape_k7("cap"), reference);
  const Bytes capture = file("cap002.bmp");
  ASSERT_EQ(capture.size(), kCaptureFileBytes);
  std::size_t other = 0;
  for (std::size_t i = 54; i < capture.size(); i += 3)
    other += capture[i] != 0 || capture[i + 2] != 0 ||
             (capture[i + 1] != 0 && capture[i + 1] != 255);
  if (chain.painted)
    EXPECT_EQ(other, 0u) << "painted in pure green and black only";
  else
    EXPECT_GT(other, 1000u) << "the camera's own pixels, never repainted";

  // scantape-check on it names the camera map of each frame it decodes
  // (the cell area's corners, the lens term), and --rectify writes the
  // capture of each through it (or painted from its classified cells),
  // which scantape reads as that frame; a torn screen decodes at no map.
  expect_check_names_the_maps(recording, chain);
}

void CameraVideoTest::expect_check_names_the_maps(
    const CameraRecording& recording, const Chain& chain) {
  const bool painted_cells = chain.painted;
  const ChildResult r =
      run(SCANTAPE_CHECK_PROGRAM, {"--rectify", "rect", "rec.mp4"});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "; frames 1-3 seen, none missing\n")) << r.out;
  EXPECT_FALSE(has(r.out, "ffmpeg -")) << r.out;
  // Every verdict against the truth of its video frame: a torn screen
  // never decodes, a whole one as the frame it shows or not at all; and
  // what it decodes as, its map is named and its capture rectified.
  std::istringstream lines(r.out);
  std::string line;
  std::size_t decoded = 0;
  while (std::getline(lines, line)) {
    unsigned h = 0, m = 0, sec = 0, ms = 0, frame = 0;
    if (std::sscanf(line.c_str(), "rec.mp4@%u:%u:%u.%u: decodes as frame %u",
                    &h, &m, &sec, &ms, &frame) != 5)
      continue;
    const unsigned at = ((h * 60 + m) * 60 + sec) * 1000 + ms;
    const std::size_t k = (at * 30 + 500) / 1000;
    ASSERT_LT(k, recording.numbers.size()) << line;
    EXPECT_EQ(frame, recording.numbers[k]) << line;
    std::string camera, map, rectified;
    std::getline(lines, camera);
    std::getline(lines, map);
    std::getline(lines, rectified);
    if (chain.camera) {
      EXPECT_TRUE(has(camera,
                      "  camera: 40 x 25 cells, no axis-aligned grid; the "
                      "cell area's corners at top left ("))
          << camera;
      EXPECT_TRUE(has(camera, "; lens term k1 ")) << camera;
    } else {
      EXPECT_EQ(camera.rfind("  grid: 40 x 25 cells at x ", 0), 0u) << camera;
    }
    EXPECT_TRUE(has(
        map, std::string(chain.camera ? "  at that map" : "  at that grid") +
                 ": decodes as frame " + std::to_string(frame)))
        << map;
    const std::string painted = ", painted from classified cells";
    ASSERT_EQ(rectified.rfind("  rectified: rect/", 0), 0u) << rectified;
    EXPECT_EQ(has(rectified, painted), painted_cells) << rectified;
    const std::string file = rectified.substr(
        13, rectified.size() - 13 - (painted_cells ? painted.size() : 0));
    const ChildResult c = run(SCANTAPE_CHECK_PROGRAM, {file});
    EXPECT_EQ(c.exit_status, 0) << file << c.out << c.err;
    EXPECT_TRUE(has(c.out, "decodes as frame " + std::to_string(frame)))
        << c.out;
    ++decoded;
  }
  EXPECT_GE(decoded, 6u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Chains, CameraVideoTest,
                         testing::Values(Chain{"webcam_720p", true, false},
                                         Chain{"phone_video_1080p", true,
                                               false},
                                         Chain{"handheld_hard", true, true},
                                         Chain{"tripod_keystone", true, false},
                                         Chain{"tripod_straight", false, false},
                                         Chain{"phone_still_12mp", true, true},
                                         Chain{"crt_television", false, false},
                                         Chain{"wide_lens", false, false},
                                         Chain{"telephoto", true, false},
                                         Chain{"dim_room", true, true}),
                         [](const testing::TestParamInfo<Chain>& info) {
                           return std::string(info.param.name);
                         });

// A camera's recording that ends on a screen damaged on its way (every cell
// valid, the control block's sum wrong) names the frames after the last
// one counted that show it, as for a grabber's: the series is never cut
// short quietly. scantape still reads the frames counted.
using CameraRecordingTest = CameraVideoTest;

TEST_F(CameraRecordingTest, FramesShowingAScreenAfterTheLastCountedAreNamed) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("webcam_720p", preset));
  const Bytes data = transfer_data(preset.scene.room.variant);
  CameraRecordingPlan plan;
  plan.hold = 4;
  plan.torn = 1;
  plan.damaged = 5;
  plan.threads = 2;
  const CameraRecording recording =
      make_camera_recording(data, preset, plan, dir_.file("rec.mp4"));
  ASSERT_TRUE(recording.ok) << recording.error;
  // 3 screens of 4 video frames, a torn one between two: the damaged
  // screen shows from video frame 14 on, at 30 fps.
  ASSERT_EQ(recording.numbers.size(), 19u);
  const Bytes reference = reference_k7(data);
  ASSERT_FALSE(reference.empty());

  const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "rec.mp4"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "screen found in each shot by a camera map")) << r.out;
  EXPECT_EQ(r.err,
            "scantape-pick: 5 shots after the last one counted show a grid but "
            "decode at none, so frames may be lost there: "
            "rec.mp4@00:00:00.467, rec.mp4@00:00:00.500, "
            "rec.mp4@00:00:00.533 to rec.mp4@00:00:00.600\n");
  EXPECT_TRUE(has(r.out, "scantape answers: cap 3 3\n")) << r.out;
  EXPECT_EQ(scantape_k7("cap"), reference);
}

// A frame of zeros, as programs hold, gives the camera's lattice no edges
// to be found by: the screen is followed into it from the frame before, and
// the K7 is the exact one still.
TEST_F(CameraRecordingTest, AFrameOfZerosIsFollowedIntoAndRead) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("phone_video_1080p", preset));
  Bytes data = transfer_data(preset.scene.room.variant);
  std::fill(data.begin() + kFramePayload, data.begin() + 2 * kFramePayload, 0);
  CameraRecordingPlan plan;
  plan.hold = 4;
  plan.torn = 1;
  plan.threads = 2;
  const CameraRecording recording =
      make_camera_recording(data, preset, plan, dir_.file("rec.mp4"));
  ASSERT_TRUE(recording.ok) << recording.error;
  const Bytes reference = reference_k7(data);
  ASSERT_FALSE(reference.empty());
  const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "rec.mp4"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "screen found in each shot by a camera map")) << r.out;
  EXPECT_TRUE(has(r.out, "scantape answers: cap 3 3\n")) << r.out;
  EXPECT_EQ(scantape_k7("cap"), reference);
}

// scantape-check's overlay of a camera's frame that decodes at no map (a
// screen caught while redrawn) marks its cells as they read at the lattice
// it draws, where the screen was last seen: valid ones and zeros, not every
// cell invalid, as for the frame decoded before it.
TEST_F(CameraRecordingTest, OverlayOfATornFrameMarksTheCellsAsTheyRead) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("webcam_720p", preset));
  const Bytes data = transfer_data(preset.scene.room.variant);
  CameraRecordingPlan plan;
  plan.hold = 4;
  plan.torn = 1;
  plan.threads = 2;
  const CameraRecording recording =
      make_camera_recording(data, preset, plan, dir_.file("rec.mp4"));
  ASSERT_TRUE(recording.ok) << recording.error;
  // Video frame 3 shows frame 1 whole, video frame 4 is torn.
  ASSERT_GE(recording.numbers.size(), 5u);
  ASSERT_EQ(recording.numbers[3], 1u);
  ASSERT_EQ(recording.numbers[4], 0u);
  const ChildResult r =
      run(SCANTAPE_CHECK_PROGRAM,
          {"--from", "0.1", "--to", "0.14", "--overlay", "ov", "rec.mp4"});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "rec.mp4@00:00:00.100: decodes as frame 1\n"))
      << r.out;
  EXPECT_TRUE(has(r.out,
                  "rec.mp4@00:00:00.133: does not decode\n"
                  "  no camera map found at which it decodes with room\n"
                  "  overlay: ov/rec@00-00-00.133.png\n"))
      << r.out;
  const auto marks = [&](const std::string& name, std::size_t& read,
                         std::size_t& invalid) {
    int width = 0, height = 0, channels = 0;
    unsigned char* image = stbi_load(dir_.file("ov/" + name).c_str(), &width,
                                     &height, &channels, 3);
    ASSERT_NE(image, nullptr) << name;
    read = invalid = 0;
    // The picture, above the legend strip that shows every colour.
    const std::size_t pixels =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height - 24);
    for (std::size_t i = 0; i < pixels; ++i) {
      const unsigned char* p = image + i * 3;
      const bool one = p[0] == 255 && p[1] == 255 && p[2] == 255;
      const bool zero = p[0] == 0 && p[1] == 160 && p[2] == 255;
      read += one || zero;
      invalid += p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
    stbi_image_free(image);
  };
  std::size_t read = 0, invalid = 0;
  marks("rec@00-00-00.100.png", read, invalid);
  EXPECT_GT(read, 20000u);
  EXPECT_EQ(invalid, 0u);
  const std::size_t decoded_read = read;
  marks("rec@00-00-00.133.png", read, invalid);
  EXPECT_GT(read, decoded_read * 9 / 10);
  EXPECT_LT(invalid * 20, read);
}

// A recording of a room with no screen in it: no grid, no camera screen;
// refused, and no capture written.
TEST(CameraVideoRefusal, RecordingWithNoScreenIsRefused) {
  REQUIRE_FFMPEG();
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(run_ffmpeg(dir.path(),
                         {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=1",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "none.mp4"},
                         error))
      << error;
  ChildRun child;
  child.program = SCANTAPE_PICK_PROGRAM;
  child.arguments = {"-o", "cap", "none.mp4"};
  child.working_dir = dir.path();
  child.default_signals = true;
  child.timeout_seconds = 300;
  ChildResult r;
  ASSERT_TRUE(run_child(child, r));
  accept_console_line_ends(r);
  EXPECT_NE(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "no grid found")) << r.out;
  EXPECT_FALSE(fs::exists(dir.file("cap001.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("prog.k7")));
}

}  // namespace
