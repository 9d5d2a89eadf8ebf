// Runs the built companions as a user would and watches which libraries
// they load: FFmpeg's only with the video reader's module, and that only
// when a recording is given. Without the module, a recording is refused
// with a line that names where it was looked for, and pictures still work.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class VideoModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(paint_transfer(std::vector<std::uint8_t>(300, 0x5a),
                             dir_.file("cap"), 3),
              3);
  }

  // Runs |program| with |arguments| in the scratch directory, the dynamic
  // loader writing the name of every library it loads to |loads|.
  ChildResult run(const std::string& program,
                  const std::vector<std::string>& arguments,
                  std::string& loads) {
    const std::string log = dir_.file("loads");
    ChildRun child;
    child.program = "/bin/sh";
    child.arguments = {"-c",
                       "LD_DEBUG=files LD_DEBUG_OUTPUT=\"$0\" exec \"$@\"", log,
                       program};
    child.arguments.insert(child.arguments.end(), arguments.begin(),
                           arguments.end());
    child.working_dir = dir_.path();
    child.default_signals = true;
    child.timeout_seconds = 120;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    loads.clear();
    // The loader appends its process number to the name.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind("loads", 0) == 0) {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(read_file(entry.path().string(), bytes));
        loads.append(bytes.begin(), bytes.end());
        fs::remove(entry.path());
      }
    return result;
  }

  // A two-frame recording of a blank screen, made by the ffmpeg program.
  void make_recording() {
    std::string error;
    ASSERT_TRUE(
        run_ffmpeg(dir_.path(),
                   {"-f", "lavfi", "-i", "color=c=black:s=320x200:r=25:d=0.08",
                    "-c:v", "ffv1", "clip.mkv"},
                   error))
        << error;
  }

  ScratchDir dir_;
};

// Checking and picking pictures loads none of FFmpeg's libraries, nor the
// module: they cost a run on pictures nothing.
TEST_F(VideoModuleTest, PicturesLoadNoVideoLibrary) {
  std::string loads;
  const ChildResult checked =
      run(SCANTAPE_CHECK_PROGRAM, {"cap001.bmp", "cap002.bmp"}, loads);
  EXPECT_EQ(checked.exit_status, 0) << checked.err;
  EXPECT_TRUE(has(loads, "libc.so")) << "the loader wrote no log: " << loads;
  EXPECT_FALSE(has(loads, "libavcodec")) << loads;
  EXPECT_FALSE(has(loads, "scantape-video.so")) << loads;

  fs::create_directory(dir_.file("out"));
  const ChildResult picked =
      run(SCANTAPE_PICK_PROGRAM,
          {"-o", "out/cap", "cap001.bmp", "cap002.bmp", "cap003.bmp"}, loads);
  EXPECT_EQ(picked.exit_status, 0) << picked.err;
  EXPECT_TRUE(has(loads, "libc.so")) << loads;
  EXPECT_FALSE(has(loads, "libavcodec")) << loads;
  EXPECT_FALSE(has(loads, "scantape-video.so")) << loads;
  EXPECT_TRUE(fs::exists(dir_.file("out/cap003.bmp")));
}

// A recording loads the module from beside the program, and FFmpeg's
// libraries with it.
TEST_F(VideoModuleTest, ARecordingLoadsTheModuleBesideTheProgram) {
  REQUIRE_FFMPEG();
  make_recording();
  std::string loads;
  const ChildResult checked = run(SCANTAPE_CHECK_PROGRAM, {"clip.mkv"}, loads);
  EXPECT_EQ(checked.exit_status, 1) << checked.err;
  EXPECT_TRUE(has(checked.out, "0 of 2 frames decode")) << checked.out;
  const std::string module =
      (fs::path(SCANTAPE_CHECK_PROGRAM).parent_path() / "scantape-video.so")
          .string();
  EXPECT_TRUE(has(loads, "file=" + module)) << loads;
  EXPECT_TRUE(has(loads, "libavcodec")) << loads;
}

// A program whose module is not where it looks refuses each recording with
// a line naming the places it looked, and goes on with the pictures.
TEST_F(VideoModuleTest, WithoutTheModuleARecordingIsRefusedAndPicturesWork) {
  REQUIRE_FFMPEG();
  make_recording();
  fs::create_directory(dir_.file("bin"));
  for (const char* program : {SCANTAPE_CHECK_PROGRAM, SCANTAPE_PICK_PROGRAM})
    fs::copy_file(program,
                  dir_.file("bin/" + fs::path(program).filename().string()));
  const std::string places =
      dir_.file("bin/scantape-video.so") + " or " +
      (fs::path(dir_.file("bin")) / SCANTAPE_MODULE_DIR / "scantape-video.so")
          .lexically_normal()
          .string();
  std::string loads;
  const ChildResult checked =
      run(dir_.file("bin/scantape-check"), {"clip.mkv", "cap001.bmp"}, loads);
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_EQ(checked.err,
            "scantape-check: clip.mkv: scantape-video.so is not installed: "
            "looked for " +
                places + "\n");
  EXPECT_TRUE(has(checked.out, "cap001.bmp: decodes as frame 1"))
      << checked.out;
  EXPECT_FALSE(has(loads, "libavcodec")) << loads;

  fs::create_directory(dir_.file("out"));
  const ChildResult picked = run(
      dir_.file("bin/scantape-pick"),
      {"-o", "out/cap", "clip.mkv", "cap001.bmp", "cap002.bmp", "cap003.bmp"},
      loads);
  EXPECT_EQ(picked.exit_status, 0) << picked.err;
  EXPECT_TRUE(has(picked.out,
                  "clip.mkv (scantape-video.so is not installed: "
                  "looked for " +
                      places + ")"))
      << picked.out;
  EXPECT_TRUE(fs::exists(dir_.file("out/cap003.bmp")));
}

}  // namespace
