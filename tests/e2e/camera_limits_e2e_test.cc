// Runs the built scantape-pick then scantape as a user would on JPEG stills
// taken at the limits of a camera's pictures that the manuals give: one
// still of each frame of a transfer, each just inside another limit (small
// cells, blur, motion blur, roll, JPEG quality, exposure), from the tripod
// chain of the limits sweep (bench/camera_limits_bench.cc). Every frame
// counts and scantape makes the very K7 that perfect captures give. A
// still well beyond a limit, shown beside them, does not decode: refused,
// not read as another payload.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/picture_files.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A still of the chain, changed by one parameter.
struct Still {
  CameraScene scene;
  int quality = 95;
};

struct LimitShot {
  const char* name;
  void (*change)(Still&);
};

// Frame n + 1 is shown in still kInside[n], each just inside a limit.
const LimitShot kInside[] = {
    {"cells 6 px in 1920 x 1080",
     [](Still& s) { s.scene.pose.fill = 6.0 * 40 / s.scene.width; }},
    {"cells 4.5 px in 400 x 225",
     [](Still& s) {
       s.scene.width = 400;
       s.scene.height = 225;
     }},
    {"blur 5 px", [](Still& s) { s.scene.sensor.blur = 5; }},
    {"motion blur 12 px",
     [](Still& s) {
       s.scene.sensor.motion_length = 12;
       s.scene.sensor.motion_angle = 20;
     }},
    {"roll 135", [](Still& s) { s.scene.pose.roll = 135; }},
    {"roll 300", [](Still& s) { s.scene.pose.roll = 300; }},
    {"JPEG 10", [](Still& s) { s.quality = 10; }},
    {"exposure -0.5 EV", [](Still& s) { s.scene.sensor.exposure = -0.5; }},
    {"exposure +3.5 EV", [](Still& s) { s.scene.sensor.exposure = 3.5; }},
    {"cells 4 px in 1920 x 1080",
     [](Still& s) { s.scene.pose.fill = 4.0 * 40 / s.scene.width; }},
};
constexpr unsigned kFrames = sizeof kInside / sizeof kInside[0];

class CameraLimitsTest : public testing::Test {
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

  // A still of |screen| through the chain changed by |change|, written as
  // shots/|name|.
  void write_still(const std::string& name, const Screen& screen,
                   void (*change)(Still&), unsigned variant) {
    CameraPreset preset;
    ASSERT_TRUE(find_camera_preset("tripod_keystone", preset));
    Still still{preset.scene, preset.jpeg_quality};
    change(still);
    still.scene.pose =
        shaken_pose(still.scene.pose, preset.shot_shake, variant);
    const SimulatedFrame f = camera_frame(screen, still.scene, variant);
    ASSERT_TRUE(
        write_file(dir_.file("shots/" + name), jpeg_file(f, still.quality)));
  }

  Bytes scantape_k7(const std::string& prefix) {
    fs::remove(dir_.file("prog.k7"));
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {},
            prefix + " 3 " + std::to_string(kFrames) + " prog 8192 8704\n");
    EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
    return file("prog.k7");
  }

  ScratchDir dir_;
};

TEST_F(CameraLimitsTest, StillsInsideTheLimitsGiveTheExactK7) {
  const Bytes data = random_bytes(kFrames * kFramePayload - 37, 23);
  Bytes padded = data;
  padded.resize(kFrames * kFramePayload, 0);
  fs::create_directories(dir_.file("shots"));
  std::vector<Screen> screens;
  for (unsigned n = 1; n <= kFrames; ++n) {
    screens.push_back(frame_screen(padded.data() + (n - 1) * kFramePayload,
                                   static_cast<std::uint8_t>(n)));
    char name[16];
    std::snprintf(name, sizeof name, "f%02u.jpg", n);
    write_still(name, screens.back(), kInside[n - 1].change, 100 + n);
    char ref[16];
    std::snprintf(ref, sizeof ref, "ref%03u.bmp", n);
    ASSERT_TRUE(write_file(dir_.file(ref), capture_bytes(screens.back())));
  }
  // Beyond the limits: frame 3 blurred by 12 pixels, frame 5 five stops
  // too dark, beside the stills that show them.
  write_still(
      "f03b.jpg", screens[2], [](Still& s) { s.scene.sensor.blur = 12; }, 203);
  write_still(
      "f05b.jpg", screens[4], [](Still& s) { s.scene.sensor.exposure = -5; },
      205);
  const Bytes reference = scantape_k7("ref");
  ASSERT_FALSE(reference.empty());

  const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  // Every still inside the limits counts; the two beyond do not decode.
  EXPECT_TRUE(has(r.out, "Judged 12 shots: 10 counted, 2 do not decode"))
      << r.out;
  EXPECT_TRUE(has(r.out, "in the 400 x 225 shots")) << r.out;
  EXPECT_EQ(scantape_k7("cap"), reference);
}

}  // namespace
