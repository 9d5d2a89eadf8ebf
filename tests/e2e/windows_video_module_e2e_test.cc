// Runs the Windows build's companions under wine as a user would, each
// copied into a folder of its own: the video reader scantape-video.dll is
// taken from beside the program only, never from the current folder or
// PATH, and the FFmpeg DLLs it imports from beside it only. Without the
// module a recording is refused with a line naming where it was looked for,
// and pictures still work; a module of another version is refused.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/windows_console.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// FFmpeg's DLLs of the Windows build, beside its programs.
std::vector<fs::path> ffmpeg_dlls() {
  std::vector<fs::path> dlls;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(SCANTAPE_WINDOWS_EXE_DIR)) {
    const std::string name = entry.path().filename().string();
    for (const char* library : {"avformat-", "avcodec-", "swscale-", "avutil-"})
      if (name.rfind(library, 0) == 0 && entry.path().extension() == ".dll")
        dlls.push_back(entry.path());
  }
  return dlls;
}

class WindowsVideoModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FFMPEG();
    ASSERT_EQ(ffmpeg_dlls().size(), 4u);
    ASSERT_EQ(paint_transfer(std::vector<std::uint8_t>(300, 0x5a),
                             dir_.file("cap"), 3),
              3);
    // Two frames of a blank screen: read, they decode as no frame.
    std::string error;
    ASSERT_TRUE(
        run_ffmpeg(dir_.path(),
                   {"-f", "lavfi", "-i", "color=c=black:s=320x200:r=25:d=0.08",
                    "-c:v", "ffv1", "clip.mkv"},
                   error))
        << error;
    fs::create_directory(dir_.file("bin"));
    for (const char* program : {"scantape-check.exe", "scantape-pick.exe"})
      fs::copy_file(fs::path(SCANTAPE_WINDOWS_EXE_DIR) / program,
                    dir_.file(std::string("bin/") + program));
  }

  // Puts the Windows build's |module| into |folder| as scantape-video.dll,
  // with FFmpeg's DLLs when |with_ffmpeg|.
  void put_module(const std::string& folder, bool with_ffmpeg = true,
                  const std::string& module = "scantape-video.dll") {
    fs::create_directories(folder);
    fs::copy_file(fs::path(SCANTAPE_WINDOWS_EXE_DIR) / module,
                  fs::path(folder) / "scantape-video.dll");
    if (with_ffmpeg)
      for (const fs::path& dll : ffmpeg_dlls())
        fs::copy_file(dll, fs::path(folder) / dll.filename());
  }

  // Runs bin/|program| under wine in the scratch directory, with the
  // Windows folders of |path| as its PATH when not empty.
  ChildResult run(const std::string& program,
                  const std::vector<std::string>& arguments,
                  const std::string& path = "") {
    ChildRun child;
    child.program = "/usr/bin/env";
    child.arguments = {"WINEPREFIX=" SCANTAPE_WINDOWS_EXE_DIR "/wine",
                       "WINEDEBUG=-all"};
    if (!path.empty()) child.arguments.push_back("WINEPATH=" + path);
    child.arguments.push_back(SCANTAPE_WINE);
    child.arguments.push_back(dir_.file("bin/" + program));
    child.arguments.insert(child.arguments.end(), arguments.begin(),
                           arguments.end());
    child.working_dir = dir_.path();
    child.default_signals = true;
    child.timeout_seconds = 120;
    ChildResult result;
    EXPECT_TRUE(run_child(child, result));
    accept_console_line_ends(result);
    accept_windows_separators(result);
    return result;
  }

  // The Windows name of bin/|file| as the programs print it, with slashes.
  std::string windows_name(const std::string& file) const {
    return "Z:" + dir_.file("bin/" + file);
  }

  // scantape-check on the recording and a capture: refused with |reason|.
  void expect_refused(const std::string& reason, const std::string& path = "") {
    const ChildResult checked =
        run("scantape-check.exe", {"clip.mkv", "cap001.bmp"}, path);
    EXPECT_EQ(checked.exit_status, 1);
    EXPECT_EQ(checked.err, "scantape-check: clip.mkv: " + reason + "\n");
    EXPECT_TRUE(has(checked.out, "cap001.bmp: decodes as frame 1"))
        << checked.out;
    EXPECT_FALSE(has(checked.out, "clip.mkv@")) << checked.out;
  }

  std::string not_installed() const {
    return "scantape-video.dll is not installed: looked for " +
           windows_name("scantape-video.dll");
  }

  ScratchDir dir_;
};

// With no module beside the program, a recording is refused with the line
// that names where it was looked for, and the pictures still work.
TEST_F(WindowsVideoModuleTest, WithoutTheModuleARecordingIsRefused) {
  expect_refused(not_installed());

  fs::create_directory(dir_.file("out"));
  const ChildResult picked = run(
      "scantape-pick.exe",
      {"-o", "out/cap", "clip.mkv", "cap001.bmp", "cap002.bmp", "cap003.bmp"});
  EXPECT_EQ(picked.exit_status, 0) << picked.err;
  EXPECT_TRUE(has(picked.out, "clip.mkv (" + not_installed() + ")"))
      << picked.out;
  EXPECT_TRUE(fs::exists(dir_.file("out/cap003.bmp")));
}

// A working module, with FFmpeg's DLLs, planted in the current folder and
// in a folder on PATH is never loaded; the same files beside the program
// read the recording.
TEST_F(WindowsVideoModuleTest, AModuleInTheCurrentFolderOrOnPathIsIgnored) {
  put_module(dir_.path());
  put_module(dir_.file("on path"));
  expect_refused(not_installed(), "Z:" + dir_.file("on path"));

  put_module(dir_.file("bin"));
  const ChildResult checked = run("scantape-check.exe", {"clip.mkv"});
  EXPECT_EQ(checked.exit_status, 1) << checked.err;
  EXPECT_EQ(checked.err, "");
  EXPECT_TRUE(has(checked.out, "clip.mkv@00:00:00.000/top: does not decode"))
      << checked.out;
  EXPECT_TRUE(has(checked.out, "0 of 2 frames decode")) << checked.out;
}

// The FFmpeg DLLs the module imports are looked for beside it, and in the
// system folder, never in the current folder: there, the module does not
// load and says so.
TEST_F(WindowsVideoModuleTest, FfmpegsDllsAreNotTakenFromTheCurrentFolder) {
  put_module(dir_.file("bin"), false);
  for (const fs::path& dll : ffmpeg_dlls())
    fs::copy_file(dll, dir_.file(dll.filename().string()));
  const ChildResult checked =
      run("scantape-check.exe", {"clip.mkv", "cap001.bmp"});
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_TRUE(checked.err.starts_with("scantape-check: clip.mkv: cannot load " +
                                      windows_name("scantape-video.dll") +
                                      ": "))
      << checked.err;
  EXPECT_TRUE(has(checked.out, "cap001.bmp: decodes as frame 1"))
      << checked.out;
  EXPECT_FALSE(has(checked.out, "clip.mkv@")) << checked.out;
}

// A module of another version of the tool set is refused, naming both.
TEST_F(WindowsVideoModuleTest, AModuleOfAnotherVersionIsRefused) {
  put_module(dir_.file("bin"), true, "scantape-video-other-version.dll");
  expect_refused("the video reader scantape-video.dll is of version " +
                 std::string(SCANTAPE_OTHER_VIDEO_VERSION) + ", not " +
                 SCANTAPE_VERSION);
}

}  // namespace
