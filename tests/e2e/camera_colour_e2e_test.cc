// Runs the built scantape-pick, scantape-check and scantape as a user would
// on JPEG stills of the screen taken by a camera in light that scantape's
// colour rule cannot read: the cells are classed by the pictures' own
// light, the kept and rectified captures painted from the classified cells,
// and scantape makes the exact K7 from them.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_judge.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr unsigned kFrames = 3;
constexpr unsigned kShots = 3;

Bytes transfer_data() {
  Bytes data(kFrames * kFramePayload - 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 53 + i / 120 * 29 + 11);
  return data;
}

// The chain: the dim room, or the tripod with its exposure lowered until
// scantape's rule fails.
CameraPreset chain(const std::string& name) {
  CameraPreset preset;
  if (name == "tripod_dark") {
    EXPECT_TRUE(find_camera_preset("tripod_straight", preset));
    preset.scene.sensor.exposure = -1.6;
  } else {
    EXPECT_TRUE(find_camera_preset(name, preset));
  }
  return preset;
}

class CameraColourTest : public testing::Test {
 protected:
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
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  Bytes file(const std::string& name) const {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

  // kShots JPEG stills of each of the kFrames frames of |data| through
  // |preset|, the hand moving between shots: shots/fNsK.jpg.
  void write_stills(const Bytes& data, const CameraPreset& preset) {
    fs::create_directories(dir_.file("shots"));
    Bytes padded = data;
    padded.resize(kFrames * kFramePayload, 0);
    for (unsigned n = 1; n <= kFrames; ++n) {
      const Screen screen =
          frame_screen(padded.data() + (n - 1) * kFramePayload,
                       static_cast<std::uint8_t>(n));
      for (unsigned k = 1; k <= kShots; ++k) {
        CameraScene scene = preset.scene;
        scene.pose = shaken_pose(scene.pose, preset.shot_shake, n * 10 + k);
        const SimulatedFrame f = camera_frame(screen, scene, n * 10 + k);
        ASSERT_TRUE(write_file(dir_.file("shots/f" + std::to_string(n) + "s" +
                                         std::to_string(k) + ".jpg"),
                               jpeg_file(f, preset.jpeg_quality)));
      }
    }
  }

  // The K7 scantape makes from captures PREFIX001.bmp ... of the frames.
  Bytes scantape_k7(const std::string& prefix) {
    fs::remove(dir_.file("prog.k7"));
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {},
            prefix + " 3 " + std::to_string(kFrames) + " prog 8192 8704\n");
    EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
    return file("prog.k7");
  }

  // The K7 of |data| from a grabber's perfect captures ref001.bmp ...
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

  ScratchDir dir_;
};

// The stills fail scantape's rule; scantape-pick reads them by their own
// light, keeps captures painted from the classified cells and says so, and
// scantape makes from them the very K7 that perfect captures give.
TEST_F(CameraColourTest, PickedDimCameraStillsGiveTheExactK7) {
  const Bytes data = transfer_data();
  write_stills(data, chain("dim_room"));
  const Bytes reference = reference_k7(data);
  ASSERT_FALSE(reference.empty());

  const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out,
                  "Wrote cap001.bmp to cap003.bmp: 3 rectified "
                  "captures, painted from classified cells\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "cells classed by their own light")) << r.out;
  EXPECT_EQ(scantape_k7("cap"), reference);
  // Painted in pure green and black only.
  const Bytes capture = file("cap002.bmp");
  ASSERT_EQ(capture.size(), kCaptureFileBytes);
  for (std::size_t i = 54; i < capture.size(); i += 3) {
    ASSERT_EQ(capture[i], 0);
    ASSERT_EQ(capture[i + 2], 0);
    ASSERT_TRUE(capture[i + 1] == 0 || capture[i + 1] == 255);
  }

  // The same through --k7, in one command.
  fs::remove(dir_.file("prog.k7"));
  const ChildResult k =
      run(SCANTAPE_PICK_PROGRAM,
          {"shots", "--k7", "prog", "--load", "8192", "--exec", "8704"});
  ASSERT_EQ(k.exit_status, 0) << k.out << k.err;
  EXPECT_EQ(file("prog.k7"), reference);
}

// scantape-check names the rule that read each still and its margin, gives
// no ffmpeg line, and --rectify writes a capture painted from classified
// cells that scantape reads as the frame.
TEST_F(CameraColourTest, CheckNamesTheRuleTheMarginAndThePaintedCapture) {
  const Bytes data = transfer_data();
  for (const char* name : {"dim_room", "tripod_dark"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_.file("shots"));
    fs::remove_all(dir_.file("rect"));
    write_stills(data, chain(name));
    const ChildResult r =
        run(SCANTAPE_CHECK_PROGRAM, {"--rectify", "rect", "shots/f2s1.jpg"});
    // scantape itself reads no JPEG: the check fails as for any picture.
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  at that grid: decodes as frame 2\n")) << r.out;
    EXPECT_TRUE(has(r.out,
                    "not a BMP; its cells are read by the grid below, painted "
                    "from classified cells\n"))
        << r.out;
    EXPECT_TRUE(has(r.out,
                    "  colours: read by the frame's own light, not by "
                    "scantape's colour rule"))
        << r.out;
    EXPECT_TRUE(has(r.out, "the least margin 0.")) << r.out;
    EXPECT_TRUE(has(r.out, "painted from classified cells\n")) << r.out;
    EXPECT_TRUE(has(
        r.out, "  rectified: rect/f2s1.bmp, painted from classified cells\n"))
        << r.out;
    EXPECT_FALSE(has(r.out, "ffmpeg ")) << r.out;
    const Bytes rectified = file("rect/f2s1.bmp");
    ASSERT_EQ(rectified.size(), kCaptureFileBytes);
    CellPixels cells;
    ASSERT_TRUE(capture_cell_pixels(rectified.data() + 54, 0, 0, cells));
    FrameJudgement j;
    judge_frame(cells, j);
    EXPECT_TRUE(j.decodes_as(2));
    EXPECT_TRUE(std::equal(j.payload.begin(), j.payload.end(),
                           data.begin() + kFramePayload));
  }
}

}  // namespace
