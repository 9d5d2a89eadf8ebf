// Runs the built scantape-pick then scantape as a user would on JPEG stills
// of the screen taken by a camera at an angle, through a lens, on an LCD or
// a CRT television: 3 frames of 3 shots each, the hand moving between
// shots. No axis-aligned grid reads them; the camera search finds each
// shot's screen, and scantape makes the very K7 that perfect captures give.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kFrames = 3;
constexpr unsigned kShots = 3;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Bytes transfer_data(unsigned variant) {
  Bytes data(kFrames * kFramePayload - 29);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 71 + i / 120 * 13 + variant * 5);
  return data;
}

// A chain; whether an axis-aligned grid reads none of its stills, so that
// each is searched as a camera's picture (a CRT television seen head-on,
// the wide lens and the dim room, all straight on, are read by the
// axis-aligned grid, the dim room by its own light); and whether they are read
// by scantape's rule (the captures then rectified) or by their own light
// (painted from classified cells).
struct Chain {
  const char* name;
  bool camera;
  bool painted;
};

class CameraStillsTest : public testing::TestWithParam<Chain> {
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
    accept_windows_separators(result);
    EXPECT_EQ(result.signal, 0);
    return result;
  }

  Bytes file(const std::string& name) const {
    Bytes bytes;
    EXPECT_TRUE(read_file(dir_.file(name), bytes)) << name;
    return bytes;
  }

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

  ScratchDir dir_;
};

TEST_P(CameraStillsTest, PickedStillsGiveTheExactK7) {
  const Chain chain = GetParam();
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset(chain.name, preset));
  const Bytes data =
      transfer_data(static_cast<unsigned>(preset.scene.room.variant));
  write_stills(data, preset);
  const Bytes reference = reference_k7(data);
  ASSERT_FALSE(reference.empty());

  const ChildResult r = run(SCANTAPE_PICK_PROGRAM, {"-o", "cap", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(has(r.out, "screen found in each shot by a camera map"),
            chain.camera)
      << r.out;
  EXPECT_TRUE(has(r.out, chain.painted
                             ? "3 rectified captures, painted from classified "
                               "cells\n"
                             : "3 rectified captures\n"))
      << r.out;
  EXPECT_EQ(scantape_k7("cap"), reference);
  const Bytes capture = file("cap002.bmp");
  ASSERT_EQ(capture.size(), kCaptureFileBytes);
  if (chain.painted) {
    // Painted in pure green and black only.
    for (std::size_t i = 54; i < capture.size(); i += 3) {
      ASSERT_EQ(capture[i], 0);
      ASSERT_EQ(capture[i + 2], 0);
      ASSERT_TRUE(capture[i + 1] == 0 || capture[i + 1] == 255);
    }
  } else {
    // The camera's own pixels, never repainted: colours other than pure
    // green and black remain.
    std::size_t other = 0;
    for (std::size_t i = 54; i < capture.size(); i += 3)
      other += capture[i] != 0 || capture[i + 2] != 0;
    EXPECT_GT(other, 1000u);
  }
}

// scantape-check names the camera map (the cell area's corners, the lens
// term, the room along its lattice), gives no ffmpeg line but --rectify,
// writes the capture that scantape reads as the frame (rectified through
// the map, or painted from classified cells) and an overlay of the lattice.
using CameraCheckTest = CameraStillsTest;

TEST_P(CameraCheckTest, ReportsTheCameraMapAndRectifies) {
  const Chain chain = GetParam();
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset(chain.name, preset));
  const Bytes data = transfer_data(preset.scene.room.variant);
  write_stills(data, preset);
  const ChildResult r =
      run(SCANTAPE_CHECK_PROGRAM,
          {"--rectify", "rect", "--overlay", "ov", "shots/f2s1.jpg"});
  // scantape itself reads no JPEG: the check fails as for any picture.
  EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out,
                  "  camera: 40 x 25 cells, no axis-aligned grid; the "
                  "cell area's corners at top left ("))
      << r.out;
  EXPECT_TRUE(has(r.out, "; lens term k1 ")) << r.out;
  EXPECT_TRUE(has(r.out, "  at that map: decodes as frame 2\n")) << r.out;
  EXPECT_TRUE(has(r.out,
                  "  room: the cells read the same with the lattice "
                  "moved 0."))
      << r.out;
  EXPECT_TRUE(has(r.out,
                  "no ffmpeg scaling undoes its perspective and lens, "
                  "so no command is given; --rectify DIR writes "))
      << r.out;
  EXPECT_FALSE(has(r.out, "ffmpeg -")) << r.out;
  EXPECT_TRUE(has(r.out, chain.painted ? "  rectified: rect/f2s1.bmp, painted "
                                         "from classified cells\n"
                                       : "  rectified: rect/f2s1.bmp\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  overlay: ov/f2s1.jpg.png\n")) << r.out;
  EXPECT_FALSE(file("ov/f2s1.jpg.png").empty());
  // scantape-check reads the rectified capture as frame 2, exit 0 (a
  // camera's own pixels may be fragile there, as it then says).
  const ChildResult c = run(SCANTAPE_CHECK_PROGRAM, {"rect/f2s1.bmp"});
  EXPECT_EQ(c.exit_status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "rect/f2s1.bmp: decodes as frame 2")) << c.out;
}

// Stills of a transfer whose frames 2 and 3 hold one byte over and over
// (a program's zeros, a run of 0xFF), 3 each with the hand moving between
// shots: their cells give the camera search no edges, so each is read at
// the map of another still of the pile that decoded, followed into it. A
// torn still (frame 2's first rows drawn over frame 1) and a blank screen
// among them still count as no frame, on any number of threads; the stills
// of one byte given alone are read at no map.
using OneByteStillsTest = CameraStillsTest;

TEST_P(OneByteStillsTest, StillsOfOneByteAreReadFromAnotherStillsMap) {
  const Chain chain = GetParam();
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset(chain.name, preset));
  // Frames 1 and 4 patterned, 2 all zeros, 3 all 0xFF.
  std::vector<Bytes> payloads(4, Bytes(kFramePayload));
  for (std::size_t i = 0; i < kFramePayload; ++i) {
    payloads[0][i] = static_cast<std::uint8_t>(i * 37 + 11);
    payloads[1][i] = 0x00;
    payloads[2][i] = 0xFF;
    payloads[3][i] = static_cast<std::uint8_t>(i * 53 + 7);
  }
  fs::create_directories(dir_.file("shots"));
  fs::create_directories(dir_.file("alone"));
  const auto still = [&](const Screen& screen, const std::string& name,
                         unsigned variant) {
    CameraScene scene = preset.scene;
    scene.pose = shaken_pose(scene.pose, preset.shot_shake, variant);
    const SimulatedFrame f = camera_frame(screen, scene, variant);
    ASSERT_TRUE(write_file(dir_.file("shots/" + name + ".jpg"),
                           jpeg_file(f, preset.jpeg_quality)));
  };
  std::vector<Screen> screens;
  for (unsigned n = 1; n <= payloads.size(); ++n) {
    screens.push_back(
        frame_screen(payloads[n - 1].data(), static_cast<std::uint8_t>(n)));
    for (unsigned k = 1; k <= kShots; ++k)
      still(screens.back(), "f" + std::to_string(n) + "s" + std::to_string(k),
            n * 10 + k);
  }
  for (unsigned k = 1; k <= kShots; ++k)
    fs::copy_file(dir_.file("shots/f2s" + std::to_string(k) + ".jpg"),
                  dir_.file("alone/f2s" + std::to_string(k) + ".jpg"));
  Screen torn = screens[0];
  std::copy(screens[1].cells.begin(),
            screens[1].cells.begin() + 12 * kScreenColumns, torn.cells.begin());
  still(torn, "f1t", 91);
  still(Screen{}, "f3b", 92);

  for (unsigned n = 1; n <= payloads.size(); ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "ref%03u.bmp", n);
    ASSERT_TRUE(write_file(dir_.file(name), capture_bytes(screens[n - 1])));
  }
  const auto k7 = [&](const std::string& prefix) {
    fs::remove(dir_.file("prog.k7"));
    const ChildResult t =
        run(SCANTAPE_PROGRAM, {}, prefix + " 3 4 prog 8192 8704\n");
    EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
    return file("prog.k7");
  };
  const Bytes reference = k7("ref");
  ASSERT_FALSE(reference.empty());

  const ChildResult r =
      run(SCANTAPE_PICK_PROGRAM, {"-j", "4", "-o", "cap", "shots"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "screen found in each shot by a camera map in the " +
                             std::to_string(preset.scene.width) + " x " +
                             std::to_string(preset.scene.height) +
                             " shots (6 followed from another shot's map)"))
      << r.out;
  // The torn still and the blank one count as no frame.
  EXPECT_TRUE(has(r.out, "Judged 14 shots: 12 counted, 2 do not decode"))
      << r.out;
  for (const char* line : {"    2      3  shots/f2s1.jpg         0\n",
                           "    3      3  shots/f3s1.jpg         0\n"})
    EXPECT_TRUE(has(r.out, line)) << r.out;
  EXPECT_TRUE(has(r.out, chain.painted
                             ? "4 rectified captures, painted from classified "
                               "cells\n"
                             : "4 rectified captures\n"))
      << r.out;
  EXPECT_EQ(k7("cap"), reference);

  // On one thread: the same report, the same captures.
  const ChildResult one =
      run(SCANTAPE_PICK_PROGRAM, {"-j", "1", "-o", "one", "shots"});
  ASSERT_EQ(one.exit_status, 0) << one.out << one.err;
  std::string expected = r.out;
  for (std::size_t at = 0;
       (at = expected.find("cap0", at)) != std::string::npos; at += 4)
    expected.replace(at, 4, "one0");
  expected.replace(expected.find("answers: cap "), 13, "answers: one ");
  EXPECT_EQ(one.out, expected);
  for (const char* n : {"001", "002", "003", "004"})
    EXPECT_EQ(file(std::string("one") + n + ".bmp"),
              file(std::string("cap") + n + ".bmp"))
        << n;

  // Alone, the stills of zeros show no screen that the search reads.
  const ChildResult alone = run(SCANTAPE_PICK_PROGRAM, {"-o", "lone", "alone"});
  EXPECT_NE(alone.exit_status, 0) << alone.out << alone.err;
  EXPECT_FALSE(has(alone.out, "followed")) << alone.out;
  EXPECT_FALSE(fs::exists(dir_.file("lone001.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Chains, OneByteStillsTest,
                         testing::Values(Chain{"tripod_keystone", true, false},
                                         Chain{"phone_video_1080p", true,
                                               false},
                                         Chain{"handheld_hard", true, true}),
                         [](const testing::TestParamInfo<Chain>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Chains, CameraStillsTest,
                         testing::Values(Chain{"tripod_keystone", true, false},
                                         Chain{"telephoto", true, false},
                                         Chain{"crt_television", false, false},
                                         Chain{"wide_lens", false, false},
                                         Chain{"dim_room", false, true},
                                         Chain{"webcam_720p", true, false},
                                         Chain{"phone_video_1080p", true,
                                               false},
                                         Chain{"handheld_hard", true, true},
                                         Chain{"phone_still_12mp", true, true}),
                         [](const testing::TestParamInfo<Chain>& info) {
                           return std::string(info.param.name);
                         });

// The chains that no axis-aligned grid reads.
INSTANTIATE_TEST_SUITE_P(Chains, CameraCheckTest,
                         testing::Values(Chain{"tripod_keystone", true, false},
                                         Chain{"webcam_720p", true, false},
                                         Chain{"handheld_hard", true, true}),
                         [](const testing::TestParamInfo<Chain>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
