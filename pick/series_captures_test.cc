#include "pick/series_captures.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pick/kept_captures.h"
#include "pick/series_writer.h"
#include "tests/support/capture_painter.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Payload payload_of(std::uint8_t byte) {
  Payload payload = {};
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(byte + i * 3);
  return payload;
}

// The capture the sender shows for |payload| as frame |frame|.
Bytes painted(const Payload& payload, std::uint8_t frame) {
  return capture_bytes(frame_screen(payload.data(), frame));
}

// Keeps |bytes| as the capture of shot |shot|, frame 1, payload |payload|.
void keep(KeptCaptures& kept, Tally& tally, const Payload& payload,
          std::uint32_t shot, Bytes bytes) {
  tally_shot(tally, 1, payload, shot);
  ASSERT_TRUE(wants_capture(kept, tally, 1, payload, shot));
  keep_capture(kept, tally, 1, payload, shot, std::move(bytes));
}

// A recording's frame is gone once judged: its series file is the capture
// kept as it streamed, checked before the writer runs. Kept in a file, the
// series file names that file, made by the run; kept in memory, it gives
// the bytes.
TEST(KeptSeriesFileTest, TheKeptCaptureCheckedThenNamedOrGiven) {
  ScratchDir dir;
  fs::create_directory(dir.file("series"));
  const std::string shot = "rec.mkv@00:00:01.000";
  for (bool in_file : {true, false}) {
    auto kept = std::make_shared<KeptCaptures>();
    kept->folder = dir.path();
    if (in_file) {
      bool in_use = false;
      std::string problem;
      unsigned removed = 0;
      ASSERT_TRUE(lock_kept_captures(*kept, dir.file("cap001.bmp"), in_use,
                                     problem, removed))
          << problem;
    }
    Tally tally;
    const Bytes capture = painted(payload_of(5), 1);
    keep(*kept, tally, payload_of(5), 3, capture);
    const KeptCapture* held = kept_capture(*kept, 1, payload_of(5));
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->file.empty(), !in_file);

    // The series of another name: the writer takes its own lock.
    SeriesFile file{shot, dir.file("series/cap001.bmp"), {}};
    std::string reason;
    ASSERT_TRUE(kept_series_file(kept, 1, payload_of(5), file, reason))
        << reason;
    EXPECT_EQ(file.made_by_run, in_file);
    if (in_file) {
      EXPECT_EQ(file.shot, held->file);
      EXPECT_FALSE(file.capture);
    } else {
      EXPECT_EQ(file.shot, shot);
      ASSERT_TRUE(file.capture);
      Bytes given(10, 1);
      ASSERT_TRUE(file.capture(given, reason)) << reason;
      EXPECT_EQ(given, capture);
    }
    // Written as any series file: the capture's bytes, counted as one.
    const SeriesWritten written = write_series({file}, true, false);
    ASSERT_TRUE(written.ok) << written.problem;
    EXPECT_EQ(written.captures, 1u);
    Bytes there;
    ASSERT_TRUE(read_file(dir.file("series/cap001.bmp"), there));
    EXPECT_EQ(there, capture);
    fs::remove(dir.file("series/cap001.bmp"));
  }
}

// A frame with no capture kept, or one kept that does not decode as its
// frame with its payload, gives no series file, and says why.
TEST(KeptSeriesFileTest, NoneKeptOrOneThatDoesNotDecodeIsRefused) {
  auto kept = std::make_shared<KeptCaptures>();
  Tally tally;
  // Painted as frame 2, kept as frame 1.
  keep(*kept, tally, payload_of(5), 3, painted(payload_of(5), 2));
  const std::string shot = "rec.mkv@00:00:02.000";
  struct Case {
    std::uint8_t frame;
    Payload payload;
    std::string says;
  };
  const Case cases[] = {
      {1, payload_of(6), "the capture of " + shot + " was not kept"},
      {2, payload_of(5), "the capture of " + shot + " was not kept"},
      {1, payload_of(5),
       "the capture made from " + shot + " does not decode as frame 1"},
  };
  for (const Case& c : cases) {
    SeriesFile file{shot, "cap001.bmp", {}};
    std::string reason;
    EXPECT_FALSE(kept_series_file(kept, c.frame, c.payload, file, reason));
    EXPECT_EQ(reason, c.says);
    EXPECT_FALSE(file.made_by_run);
    EXPECT_FALSE(file.capture);
  }
}

}  // namespace
