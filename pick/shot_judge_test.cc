#include "pick/shot_judge.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/capture_painter.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stream_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Shot {
  std::string name;
  Bytes bytes;
};

// A pile as a recording gives it: whole frames, half-drawn screens, one
// that passes the sum check with a wrong payload, noise, damage, and files
// that are not captures at all.
std::vector<Shot> varied_shots() {
  Bytes data = random_bytes(3 * kFramePayload, 5);
  // Frame 2's first row (bytes 0-4) holds frame 1's bytes reversed: the
  // same sum, so frame 1 with that row drawn over it passes the check.
  for (std::size_t i = 0; i < 5; ++i) data[kFramePayload + i] = data[4 - i];
  RecordingPlan plan;
  plan.shots_per_frame = 1;
  plan.transition_rows = {1, 12, 24};
  std::vector<Shot> shots;
  int n = 0;
  for (const Screen& screen : recording_screens(data, plan))
    shots.push_back({"rec" + std::to_string(n++), capture_bytes(screen)});

  Bytes noisy = capture_bytes(recording_screens(data, plan)[0]);
  std::mt19937 generator(3);
  for (std::size_t i = 54; i < noisy.size(); ++i)
    noisy[i] = static_cast<std::uint8_t>(
        std::clamp(noisy[i] + static_cast<int>(generator() % 61) - 30, 0, 255));
  shots.push_back({"noisy", noisy});

  Bytes damaged = shots[0].bytes;
  const CellArea cell = cell_area(300);
  for (int y = cell.top; y <= cell.bottom; ++y)
    for (int x = cell.left; x <= cell.right; ++x)
      set_capture_pixel(damaged, x, y, Rgb{200, 200, 200});
  shots.push_back({"damaged", damaged});

  const Bytes payload = random_bytes(kFramePayload, 8);
  shots.push_back(
      {"frame200", capture_bytes(frame_screen(payload.data(), 200))});
  shots.push_back({"frame0", capture_bytes(frame_screen(payload.data(), 0))});
  auto wrong_sum = control_block(payload.data(), 2);
  wrong_sum[1] = static_cast<std::uint8_t>(wrong_sum[1] + 1);
  shots.push_back(
      {"wrongsum", capture_bytes(frame_screen(payload.data(), wrong_sum))});
  // The spare byte is never compared.
  shots.push_back(
      {"spare", capture_bytes(frame_screen(
                    payload.data(), control_block(payload.data(), 3, 0x5A)))});

  Bytes cut = shots[0].bytes;
  cut.resize(cut.size() - 1);
  shots.push_back({"cut", cut});
  Bytes longer = shots[0].bytes;
  longer.push_back(7);
  shots.push_back({"longer", longer});
  Bytes small = shots[0].bytes;
  put_le32(small, 18, 320);
  shots.push_back({"small", small});
  shots.push_back({"empty", {}});
  shots.push_back({"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}});
  return shots;
}

// scantape-pick counts a shot as frame N exactly when scantape's own
// decoder accepts the same file as the capture of frame N, with the same
// payload; scantape-check judges with the same functions.
TEST(ShotJudgeTest, CountsExactlyWhatScantapesDecoderAccepts) {
  ScratchDir dir;
  auto buffers = std::make_unique<ShotBuffers>();
  int counted = 0, refused = 0;
  for (const Shot& shot : varied_shots()) {
    const std::string name = dir.file(shot.name + ".bmp");
    ASSERT_TRUE(write_file(name, shot.bytes));
    const ShotVerdict verdict = judge_shot(name, *buffers);
    const std::array<std::uint8_t, kPayloadBytes> payload =
        buffers->judgement.payload;
    (verdict.kind == ShotKind::kCounts ? counted : refused)++;
    for (unsigned frame : {1u, 2u, 3u, 200u}) {
      const auto number = static_cast<std::uint8_t>(frame);
      // Removed first: copy_file's overwrite option is not to be relied on
      // with every standard library.
      const std::string copy = capture_file_name(dir.file("dec"), 3, number);
      std::filesystem::remove(copy);
      std::filesystem::copy_file(name, copy);
      std::array<std::uint8_t, kPayloadBytes> slot = {};
      StreamCapture quiet(std::cerr);
      const bool decodes = decode_frame(dir.file("dec"), 3, number, slot);
      EXPECT_EQ(decodes,
                verdict.kind == ShotKind::kCounts && verdict.frame == frame)
          << shot.name << " as frame " << frame;
      if (decodes) {
        EXPECT_EQ(slot, payload) << shot.name;
      }
    }
  }
  // The pile holds both kinds in numbers: 3 frames, the fooled transition,
  // noise, frame 200, the spare byte and the longer file count; the other
  // 5 transitions, damage, frame 0, a wrong sum and 4 other files do not.
  EXPECT_EQ(counted, 8);
  EXPECT_EQ(refused, 12);
}

// The first look judges exactly the shots judge_shot() accepts as
// captures, to the same verdict and payload, and leaves every other file
// (cut short, longer, another header, empty, another format, a folder, a
// missing name) to the long way; it tells a recording by its first bytes.
TEST(ShotJudgeTest, FirstLookJudgesCapturesAsJudgeShotDoes) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("folder.bmp"));
  std::vector<Shot> shots = varied_shots();
  shots.push_back({"text", {'h', 'e', 'l', 'l', 'o'}});
  shots.push_back({"one", {'x'}});
  int judged = 0;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string name = dir.file(shot.name + ".bmp");
    ASSERT_TRUE(write_file(name, shot.bytes));
    auto buffers = std::make_unique<ShotBuffers>();
    const ShotVerdict verdict = judge_shot(name, *buffers);
    auto fresh = std::make_unique<ShotBuffers>();
    const FirstLook look = first_look(name, *fresh);
    const bool capture = buffers->read.accepted();
    EXPECT_EQ(capture, look.judged);
    EXPECT_EQ(shot.name == "text", look.maybe_video);
    if (!capture || !look.judged) continue;
    ++judged;
    EXPECT_EQ(verdict.kind, look.verdict.kind);
    EXPECT_EQ(verdict.frame, look.verdict.frame);
    EXPECT_EQ(buffers->judgement.payload, look.payload);
    EXPECT_EQ(buffers->rows, fresh->rows);
  }
  // Every shot of the pile but the one cut short, the smaller one, the
  // empty one and the PNG.
  EXPECT_EQ(judged, 16);
#ifndef _WIN32
  // A FIFO with no writer is not waited on.
  ASSERT_EQ(0, mkfifo(dir.file("fifo.bmp").c_str(), 0600));
#endif
  for (const char* other : {"folder.bmp", "missing.bmp", "fifo.bmp"}) {
    auto buffers = std::make_unique<ShotBuffers>();
    const FirstLook look = first_look(dir.file(other), *buffers);
    EXPECT_FALSE(look.judged) << other;
    EXPECT_FALSE(look.maybe_video) << other;
  }
}

TEST(ShotJudgeTest, SaysWhatKindOfShotItIsAndWhy) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("folder.bmp"));
  struct Case {
    const char* name;
    ShotKind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"rec0", ShotKind::kCounts, ""},
      {"rec2", ShotKind::kDoesNotDecode, ""},
      {"damaged", ShotKind::kDoesNotDecode, ""},
      {"frame0", ShotKind::kDoesNotDecode, ""},
      {"wrongsum", ShotKind::kDoesNotDecode, ""},
      {"cut", ShotKind::kNotCapture, "cut short: 921653 bytes of 921654"},
      {"small", ShotKind::kNotCapture, "width is 320, a capture has 640"},
      {"empty", ShotKind::kNotCapture, "empty"},
      {"png", ShotKind::kNotCapture, "a PNG file"},
      {"folder", ShotKind::kUnreadable, "not a regular file"},
      {"missing", ShotKind::kUnreadable, "No such file or directory"},
  };
  for (const Shot& shot : varied_shots())
    ASSERT_TRUE(write_file(dir.file(shot.name + ".bmp"), shot.bytes));
  auto buffers = std::make_unique<ShotBuffers>();
  for (const Case& c : cases) {
    const ShotVerdict verdict =
        judge_shot(dir.file(std::string(c.name) + ".bmp"), *buffers);
    EXPECT_EQ(static_cast<int>(verdict.kind), static_cast<int>(c.kind))
        << c.name;
    EXPECT_EQ(verdict.reason, c.reason) << c.name;
    if (c.kind == ShotKind::kCounts) {
      EXPECT_EQ(verdict.frame, 1) << c.name;
    }
  }
}

}  // namespace
