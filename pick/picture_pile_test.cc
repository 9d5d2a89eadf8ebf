#include "pick/picture_pile.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/camera_search.h"
#include "media/image_file.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/picture_files.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"

namespace {

// However many threads judge, the tallies are the same, and so are the
// shots a report names.
TEST(JudgePileTest, AnyNumberOfThreadsGivesTheSameTallies) {
  ScratchDir dir;
  std::vector<std::uint8_t> data(6 * 120);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  RecordingPlan plan;
  plan.shots_per_frame = 2;
  plan.transition_rows = {1, 13};
  const int painted = paint_recording(data, dir.file("s"), plan);
  ASSERT_GT(painted, 0);
  std::vector<std::string> shots;
  for (int i = 1; i <= painted; ++i)
    shots.push_back(dir.file("s" + std::string(i < 10 ? "0000" : "000") +
                             std::to_string(i) + ".bmp"));
  shots.push_back(dir.file("none.bmp"));
  std::vector<int> progress_calls(3, 0);
  std::vector<PileJudgement> piles(3);
  const unsigned jobs[] = {1, 4, 64};
  for (std::size_t k = 0; k < 3; ++k) {
    std::uint32_t last = 0;
    judge_pile(shots, jobs[k], piles[k],
               [&](std::uint32_t judged, std::uint32_t total, std::uint8_t) {
                 EXPECT_EQ(total, shots.size());
                 EXPECT_GE(judged, last);
                 last = judged;
                 ++progress_calls[k];
               });
    EXPECT_EQ(last, shots.size()) << "the last call reports every shot";
    EXPECT_GE(progress_calls[k], 2);
  }
  for (const PileJudgement& pile : piles) {
    // Two shots of each of 6 frames; the 10 half-drawn shots between them
    // do not decode.
    EXPECT_EQ(pile.counted, 12u);
    EXPECT_EQ(pile.not_decoding, 10u);
    EXPECT_EQ(pile.unreadable.shots.count, 1u);
    EXPECT_EQ(pile.counted + pile.not_decoding + 1, shots.size());
    for (std::size_t n = 1; n <= 6; ++n) {
      const FrameTally& f = pile.tally.frames[n];
      const FrameTally& first = piles[0].tally.frames[n];
      EXPECT_EQ(f.shots, first.shots);
      EXPECT_EQ(f.first_shot, first.first_shot);
      EXPECT_EQ(f.last_shot, first.last_shot);
      ASSERT_EQ(f.payloads.size(), first.payloads.size());
    }
    const SeriesVerdict verdict = judge_series(pile.tally);
    EXPECT_TRUE(verdict.complete());
    EXPECT_EQ(verdict.highest, 6);
    for (std::size_t n = 1; n <= 6; ++n)
      EXPECT_EQ(verdict.winners[n].shot, (n - 1) * 4);
  }
}

// A camera's stills whose screen holds one byte over and over decode at
// no map of their own: each is followed into from the map of the nearest
// still of its size before it that decoded, else the nearest after it,
// never from a still of another size; the same on any number of threads.
TEST(JudgePileTest, CameraStillsOfOneByteAreFollowedFromTheNearestOfTheirSize) {
  ScratchDir dir;
  CameraPreset wide, small;
  ASSERT_TRUE(find_camera_preset("tripod_keystone", wide));
  ASSERT_TRUE(find_camera_preset("webcam_720p", small));
  struct Still {
    const char* name;
    const CameraPreset* preset;
    std::uint8_t frame;
    int byte;  // -1: patterned
  };
  // In name order: frame 1 of zeros before any still of its size that
  // decodes; a smaller still that decodes between frame 2's and frame 4's.
  const Still stills[] = {
      {"a1", &wide, 1, 0x00}, {"a2", &wide, 1, 0x00}, {"b1", &wide, 2, -1},
      {"c1", &small, 3, -1},  {"d1", &wide, 4, 0xFF}, {"e1", &small, 5, 0x00},
  };
  std::vector<std::string> shots;
  unsigned variant = 1;
  for (const Still& still : stills) {
    std::array<std::uint8_t, kFramePayload> payload{};
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = still.byte < 0 ? static_cast<std::uint8_t>(i * 41 + 3)
                                  : static_cast<std::uint8_t>(still.byte);
    CameraScene scene = still.preset->scene;
    scene.pose = shaken_pose(scene.pose, still.preset->shot_shake, variant++);
    const SimulatedFrame f =
        camera_frame(frame_screen(payload.data(), still.frame), scene, 7);
    shots.push_back(dir.file(std::string(still.name) + ".jpg"));
    ASSERT_TRUE(write_file(shots.back(), jpeg_file(f, 95)));
  }
  // The maps of the stills that decode on their own.
  const auto map_of = [&](std::size_t shot) {
    Frame frame;
    ImageRead read;
    EXPECT_TRUE(read_image_file(shots[shot], frame, read));
    CameraSearch search;
    search_camera(frame.view(), 0, search);
    EXPECT_TRUE(search.found) << shots[shot];
    return search.map;
  };
  const CameraMap b1 = map_of(2), c1 = map_of(3);
  // Each still of one byte, and the still whose map it is followed from.
  const std::pair<std::size_t, const CameraMap*> followed[] = {
      {0, &b1}, {1, &b1}, {4, &b1}, {5, &c1}};
  std::vector<PileJudgement> piles(2);
  const unsigned jobs[] = {1, 4};
  for (std::size_t k = 0; k < 2; ++k) {
    PileJudgement& pile = piles[k];
    judge_pile(shots, jobs[k], pile, {});
    EXPECT_EQ(pile.counted, 6u) << jobs[k] << " threads";
    EXPECT_EQ(pile.not_decoding, 0u);
    for (std::uint8_t n = 1; n <= 5; ++n)
      EXPECT_EQ(pile.tally.frames[n].shots, n == 1 ? 2u : 1u) << int(n);
    ASSERT_EQ(pile.sizes.size(), 2u);
    EXPECT_EQ(pile.sizes[0].followed, 3u);
    EXPECT_EQ(pile.sizes[1].followed, 1u);
    for (const auto& [shot, from] : followed) {
      const ShotLook& look = pile.looks[shot];
      EXPECT_TRUE(look.followed) << shots[shot];
      EXPECT_EQ(look.followed_from.h, from->h) << shots[shot];
    }
    EXPECT_FALSE(pile.looks[2].followed);
    EXPECT_FALSE(pile.looks[3].followed);
  }
  for (std::uint8_t n = 1; n <= 5; ++n)
    EXPECT_EQ(piles[0].tally.frames[n].payloads[0].payload,
              piles[1].tally.frames[n].payloads[0].payload);
}

}  // namespace
