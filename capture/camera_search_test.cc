// The camera search on the camera simulator's stills: each chain's screen
// found, its cells read exactly, the map within a fraction of a cell of
// where the simulator put every cell.

#include "capture/camera_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/camera_screen.h"
#include "capture/frame_decoder.h"
#include "capture/grid_room.h"
#include "capture/lattice_start.h"
#include "capture/sampling_grid.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

// The payload of |variant|; from variant 100 on, a short last frame: its
// last 30 bytes (the bottom six rows of cells) zero, black.
std::array<std::uint8_t, kFramePayload> payload_of(unsigned variant) {
  std::array<std::uint8_t, kFramePayload> p{};
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>((i * 97 + variant * 31 + i * i * 7) ^
                                     (variant * 13));
  if (variant >= 100)
    for (std::size_t i = 91; i < p.size(); ++i) p[i] = 0;
  return p;
}

// A still of |preset| showing frame |frame| of payload |variant|, the hand
// moved by shot |shot|.
SimulatedFrame still(const CameraPreset& preset, unsigned variant,
                     std::uint8_t frame, unsigned shot, CameraTruth& truth) {
  const auto payload = payload_of(variant);
  const Screen screen = frame_screen(payload.data(), frame);
  CameraScene scene = preset.scene;
  scene.pose = shaken_pose(scene.pose, preset.shot_shake, shot);
  truth = camera_truth(scene);
  SimulatedFrame f = camera_frame(screen, scene, shot);
  EXPECT_TRUE(jpeg_round_trip(f, preset.jpeg_quality));
  return f;
}

// The largest distance, in cells, from the map's cell centres to the
// simulator's.
double worst_centre_error(const CameraMap& map, const CameraTruth& truth) {
  double worst = 0;
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c) {
      MapPoint seen;
      if (!map_point(map, cell_point(c, r), seen)) return 1e9;
      const ImagePoint& t = truth.centres[static_cast<std::size_t>(r * 40 + c)];
      // A cell's size near it: the distance to its neighbour's centre.
      const ImagePoint& n = truth.centres[static_cast<std::size_t>(
          r * 40 + (c < 39 ? c + 1 : c - 1))];
      const double cell = std::hypot(n.x - t.x, n.y - t.y);
      worst = std::max(worst, std::hypot(seen.x - t.x, seen.y - t.y) / cell);
    }
  return worst;
}

class CameraSearchChains : public testing::TestWithParam<std::string> {};

// Every still chain: found, decoding as the frame shown with its payload,
// every cell centre within 0.1 of a cell of the truth, or 0.45 behind the
// strongly curved glass of the hard handheld chain's television, which the
// model (a plane and one lens term) follows only in part.
TEST_P(CameraSearchChains, FindsTheScreenAndReadsItExactly) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset(GetParam(), preset));
  for (unsigned shot = 1; shot <= 4; ++shot) {
    CameraTruth truth;
    const auto frame_number =
        static_cast<std::uint8_t>(shot == 4 ? 3 : shot * 7);
    // The fourth a short last frame.
    const unsigned variant = shot == 4 ? 100 : shot;
    const SimulatedFrame f = still(preset, variant, frame_number, shot, truth);
    CameraSearch search;
    const auto start = std::chrono::steady_clock::now();
    search_camera(f.view(), 0, search);
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    ASSERT_TRUE(search.found)
        << GetParam() << " shot " << shot << ": areas " << search.areas
        << " lattices " << search.lattices << " refused " << search.refused;
    EXPECT_EQ(search.frame, frame_number);
    const auto payload = payload_of(variant);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                           search.cells.judgement.payload.begin()));
    const double error = worst_centre_error(search.map, truth);
    std::printf(
        "%-18s shot %u: %6.1f ms, %s, k1 %+.3f, fit %.3f cells, "
        "worst centre %.3f cells, room %.2f cells\n",
        GetParam().c_str(), shot, ms,
        search.cells.rule == CellRule::kFixed ? "fixed rule" : "own light",
        search.map.k1, search.fit_error_cells, error,
        search.room.least_cells());
    EXPECT_LT(error, GetParam() == "handheld_hard" ? 0.45 : 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Stills, CameraSearchChains,
                         testing::Values("tripod_straight", "tripod_keystone",
                                         "crt_television", "webcam_720p",
                                         "wide_lens", "telephoto", "dim_room",
                                         "phone_video_1080p", "handheld_hard",
                                         "phone_still_12mp"));

// A payload whose bytes step evenly (p[i] = 53 (720 + i) + ..., modulo
// 256): its cells repeat along the rows, which misleads a lattice started
// from a wrong outline, and the cells along one side are black towards a
// corner, so the longest edge of the green area's hull cuts across them. The
// screen's outline still follows the cells' outer edges, and every still reads
// exactly.
TEST(CameraSearchOutline, FollowsTheCellsWhereASideIsHalfBlack) {
  std::array<std::uint8_t, kFramePayload> payload{};
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(
        ((720 + i) * 53 + (720 + i) / 97 * 11 + 5) & 255);
  const Screen screen = frame_screen(payload.data(), 5);
  for (const char* name : {"tripod_keystone", "telephoto", "crt_television"})
    for (unsigned shot = 1; shot <= 4; ++shot) {
      CameraPreset preset;
      ASSERT_TRUE(find_camera_preset(name, preset));
      CameraScene scene = preset.scene;
      scene.pose = shaken_pose(scene.pose, preset.shot_shake, shot);
      const CameraTruth truth = camera_truth(scene);
      SimulatedFrame f = camera_frame(screen, scene, shot);
      ASSERT_TRUE(jpeg_round_trip(f, preset.jpeg_quality));
      CameraSearch search;
      search_camera(f.view(), 0, search);
      ASSERT_TRUE(search.found) << name << " shot " << shot;
      EXPECT_EQ(search.frame, 5);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                             search.cells.judgement.payload.begin()));
      EXPECT_LT(worst_centre_error(search.map, truth), 0.1)
          << name << " shot " << shot;
    }
}

// A still of the keystone tripod chain (1920 x 1080) with its cells
// |cell| pixels wide, the screen that far from the camera, as the limits
// are measured: the payload, frame shown, hand and noise of |variant|.
SimulatedFrame far_still(double cell, unsigned variant, CameraTruth& truth,
                         std::array<std::uint8_t, kFramePayload>& payload,
                         std::uint8_t& shown) {
  CameraPreset preset;
  EXPECT_TRUE(find_camera_preset("tripod_keystone", preset));
  CameraScene scene = preset.scene;
  scene.pose.fill = cell * kGridColumns / scene.width;
  scene.pose = shaken_pose(scene.pose, preset.shot_shake, variant);
  truth = camera_truth(scene);
  payload = random_payload(variant);
  shown = static_cast<std::uint8_t>(1 + variant % 200);
  SimulatedFrame f =
      camera_frame(frame_screen(payload.data(), shown), scene, variant);
  EXPECT_TRUE(jpeg_round_trip(f, preset.jpeg_quality));
  return f;
}

struct FarStill {
  const char* what;
  unsigned variant;
};

// Cells 4 pixels wide at 1920 x 1080, each still one that a stage of the
// search missed: the screen's green joined on the reduced copy to the
// room's plant beside it; its corner pixels, between three other cells,
// reading otherwise a little from the middle of where the lattice reads
// along each axis; the pitch of its rows among the slow swell of the
// changes. Each reads exactly, with room, every cell centre within 0.2 of
// a cell of the truth (less than a pixel: the map kept is the middle of
// where the cells read, a patch there a pixel or two across).
TEST(CameraSearchFar, ReadsCellsFourPixelsWide) {
  const FarStill stills[] = {{"beside the plant", 20001},
                             {"corner pixels", 20007},
                             {"rows' pitch", 20026}};
  for (const FarStill& s : stills) {
    CameraTruth truth;
    std::array<std::uint8_t, kFramePayload> payload{};
    std::uint8_t shown = 0;
    const SimulatedFrame f = far_still(4, s.variant, truth, payload, shown);
    CameraSearch search;
    search_camera(f.view(), 0, search);
    ASSERT_TRUE(search.found)
        << s.what << ": areas " << search.areas << " lattices "
        << search.lattices << " refused " << search.refused;
    EXPECT_EQ(search.frame, shown) << s.what;
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                           search.cells.judgement.payload.begin()))
        << s.what;
    EXPECT_LT(worst_centre_error(search.map, truth), 0.2) << s.what;
    EXPECT_GE(search.room.least_cells(), kLeastRoomCells) << s.what;
  }
}

// The candidate areas of a still whose screen, its cells 4 pixels wide,
// stands beside the room's plant: joined across a fiftieth of the picture,
// the screen's green and the plant's are one area; joined across two of the
// cells, on a copy reduced half as much, the screen is an area of its own
// whose corners lie within two cells of the cell area's.
TEST(CameraScreens, JoinsAcrossTwoCellsGivenTheirWidth) {
  CameraTruth truth;
  std::array<std::uint8_t, kFramePayload> payload{};
  std::uint8_t shown = 0;
  const SimulatedFrame f = far_still(4, 20001, truth, payload, shown);
  const auto near_truth = [&](const ScreenQuad& q) {
    for (std::size_t i = 0; i < 4; ++i)
      if (std::hypot(q.corners[i].x - truth.corners[i].x,
                     q.corners[i].y - truth.corners[i].y) > 2 * 4)
        return false;
    return true;
  };
  const std::int32_t f0 = screen_reduction(f.width, f.height);
  ASSERT_EQ(f0, 2);
  const std::vector<ScreenQuad> coarse = find_screens(f.view(), f0, 4);
  ASSERT_FALSE(coarse.empty());
  // The still shows what it is chosen for: no area of its own there.
  ASSERT_TRUE(std::none_of(coarse.begin(), coarse.end(), near_truth));
  const std::vector<ScreenQuad> finer =
      find_screens(f.view(), f0 / 2, 4, quad_cell(coarse.front()));
  const auto screen = std::find_if(finer.begin(), finer.end(), near_truth);
  ASSERT_NE(screen, finer.end());
  EXPECT_NEAR(quad_cell(*screen), 4, 0.3);
}

// The first lattice of a still whose cells are 4 pixels wide, from the
// cell area's own corners: the pitch found on each axis is the cells', so
// every cell within four of the centre lies within half a cell of the
// truth. Stills whose pitch along one axis came out half as long again.
TEST(LatticeStart, FindsThePitchOfCellsFourPixelsWide) {
  for (const unsigned variant : {20002u, 20030u}) {
    CameraTruth truth;
    std::array<std::uint8_t, kFramePayload> payload{};
    std::uint8_t shown = 0;
    const SimulatedFrame f = far_still(4, variant, truth, payload, shown);
    CameraMap guess = camera_lens(f.width, f.height, 0);
    std::array<MapPoint, 4> corners{};
    for (std::size_t i = 0; i < 4; ++i)
      corners[i] = {truth.corners[i].x, truth.corners[i].y};
    const std::array<MapPoint, 4> cells = {MapPoint{0, 0},
                                           {kGridColumns, 0},
                                           {kGridColumns, kGridRows},
                                           {0, kGridRows}};
    ASSERT_TRUE(homography_from(cells, corners, guess.h));
    GreenField field;
    green_field(f.view(), field);
    LatticeSpan span;
    span.u0 = -2;
    span.u1 = kGridColumns + 2;
    span.v0 = -2;
    span.v1 = kGridRows + 2;
    span.centre_u = kGridColumns / 2.0;
    span.centre_v = kGridRows / 2.0;
    const LatticeFit fit = start_lattice(field, guess, span, 30);
    ASSERT_TRUE(fit.fitted) << variant;
    double worst = 0;
    for (int r = 8; r <= 16; ++r)
      for (int c = 16; c <= 24; ++c) {
        MapPoint seen;
        ASSERT_TRUE(map_point(fit.cell_map, {c + 0.5, r + 0.5}, seen));
        const ImagePoint& t =
            truth.centres[static_cast<std::size_t>(r * kGridColumns + c)];
        worst = std::max(worst, std::hypot(seen.x - t.x, seen.y - t.y) / 4);
      }
    EXPECT_LT(worst, 0.5) << variant;
  }
}

}  // namespace

// A handheld recording's frames: each followed from the previous frame's
// map, not searched afresh, and read exactly, the map as precise as a
// search's.
TEST(CameraFollowTest, FollowsAHandheldCameraFromFrameToFrame) {
  for (const char* name : {"phone_video_1080p", "webcam_720p"}) {
    CameraPreset preset;
    ASSERT_TRUE(find_camera_preset(name, preset));
    const auto payload = payload_of(5);
    const Screen screen = frame_screen(payload.data(), 5);
    CameraMap previous;
    bool have = false;
    int followed_frames = 0;
    double follow_ms = 0, search_ms = 0;
    constexpr int kFrames = 8;
    for (int n = 0; n < kFrames; ++n) {
      CameraScene scene = preset.scene;
      scene.pose = handheld_pose(preset.scene.pose, preset.path, n, 30, 1);
      const CameraTruth truth = camera_truth(scene);
      SimulatedFrame f = camera_frame(screen, scene, static_cast<unsigned>(n));
      ASSERT_TRUE(jpeg_round_trip(f, 90));
      CameraSearch search;
      bool followed = false;
      const auto start = std::chrono::steady_clock::now();
      if (have)
        follow_camera(f.view(), previous, 0, search, followed);
      else
        search_camera(f.view(), 0, search);
      const double ms = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      ASSERT_TRUE(search.found) << name << " frame " << n;
      EXPECT_EQ(search.frame, 5);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                             search.cells.judgement.payload.begin()));
      EXPECT_LT(worst_centre_error(search.map, truth), 0.1) << n;
      (have ? follow_ms : search_ms) += ms;
      followed_frames += followed;
      // Following costs no search: no candidate area is looked for.
      if (have) {
        EXPECT_EQ(search.areas, 0) << name << " frame " << n;
      }
      previous = search.map;
      have = true;
    }
    std::printf(
        "%s: %d of %d frames followed, %.1f ms a frame, %.1f ms "
        "for the first frame's search\n",
        name, followed_frames, kFrames - 1, follow_ms / (kFrames - 1),
        search_ms);
    // Every later frame followed, none searched afresh; what that saves is
    // the camera benchmark's to measure, not a test's.
    EXPECT_EQ(followed_frames, kFrames - 1);
  }
}

// A torn redraw (the top rows already the next frame's) reads every cell
// at the followed lattice, yet as no frame: it is given up there, not
// searched afresh, for a search would read the same lattice again, one
// more try at the sum. A frame with cells that read as neither colour (white)
// is searched afresh, and the next whole frame is followed as before.
TEST(CameraFollowTest, ATornRedrawIsGivenUpWhereAFrameWithBadCellsIsSearched) {
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("phone_video_1080p", preset));
  const auto first = payload_of(5);
  const auto next = payload_of(6);
  const Screen shown = frame_screen(first.data(), 5);
  const Screen coming = frame_screen(next.data(), 6);
  const auto picture = [&](const Screen& screen, int n) {
    CameraScene scene = preset.scene;
    scene.pose = handheld_pose(preset.scene.pose, preset.path, n, 30, 1);
    SimulatedFrame f = camera_frame(screen, scene, static_cast<unsigned>(n));
    EXPECT_TRUE(jpeg_round_trip(f, 90));
    return f;
  };
  CameraSearch search;
  const SimulatedFrame whole = picture(shown, 0);
  search_camera(whole.view(), 0, search);
  ASSERT_TRUE(search.found);
  const CameraMap previous = search.map;

  Screen torn = shown;
  Screen damaged = shown;
  for (int cell = 0; cell < 12 * kScreenColumns; ++cell)
    torn.cells[static_cast<std::size_t>(cell)] =
        coming.cells[static_cast<std::size_t>(cell)];
  for (int row = 10; row < 14; ++row)
    for (int column = 15; column < 25; ++column)
      damaged.cells[static_cast<std::size_t>(row * kScreenColumns + column)] =
          Rgb{235, 235, 235};
  struct Case {
    const char* name;
    const Screen& screen;
    bool searched;
  };
  for (const Case& c :
       {Case{"torn", torn, false}, Case{"white cells", damaged, true}}) {
    const SimulatedFrame f = picture(c.screen, 1);
    bool followed = true;
    follow_camera(f.view(), previous, 0, search, followed);
    EXPECT_FALSE(search.found) << c.name;
    EXPECT_FALSE(followed) << c.name;
    EXPECT_EQ(search.areas > 0, c.searched) << c.name;
  }
  const SimulatedFrame after = picture(coming, 2);
  bool followed = false;
  follow_camera(after.view(), previous, 0, search, followed);
  ASSERT_TRUE(search.found);
  EXPECT_TRUE(followed);
  EXPECT_EQ(search.frame, 6);
  EXPECT_TRUE(std::equal(next.begin(), next.end(),
                         search.cells.judgement.payload.begin()));
}

// Screens that hold one byte over and over (a program's zeros, a run of
// 0xFF): their cells give the lattice no edges to be fitted to, so no
// search finds it, but a handheld recording follows the screen into them
// from the frame before, read at that frame's map, and out again. Each
// reads exactly, as the frame it is, at a map where the cells are.
TEST(CameraFollowTest, FollowsIntoScreensOfOneByteOverAndOver) {
  for (const char* name : {"phone_video_1080p", "webcam_720p"}) {
    CameraPreset preset;
    ASSERT_TRUE(find_camera_preset(name, preset));
    struct Shown {
      std::array<std::uint8_t, kFramePayload> payload;
      std::uint8_t number;
    };
    std::vector<Shown> shown;
    shown.push_back({payload_of(5), 5});
    for (const int byte : {0x00, 0xFF, 0x00}) {
      Shown s{{}, static_cast<std::uint8_t>(5 + shown.size())};
      s.payload.fill(static_cast<std::uint8_t>(byte));
      shown.push_back(s);
    }
    shown.push_back({payload_of(9), 9});
    CameraMap previous;
    bool have = false;
    int n = 0;
    for (const Shown& s : shown) {
      const Screen screen = frame_screen(s.payload.data(), s.number);
      // Three video frames of each screen.
      for (int k = 0; k < 3; ++k, ++n) {
        CameraScene scene = preset.scene;
        scene.pose = handheld_pose(preset.scene.pose, preset.path, n, 30, 1);
        const CameraTruth truth = camera_truth(scene);
        SimulatedFrame f =
            camera_frame(screen, scene, static_cast<unsigned>(n));
        ASSERT_TRUE(jpeg_round_trip(f, 90));
        CameraSearch search;
        bool followed = false;
        if (have)
          follow_camera(f.view(), previous, 0, search, followed);
        else
          search_camera(f.view(), 0, search);
        ASSERT_TRUE(search.found) << name << " video frame " << n;
        EXPECT_EQ(search.frame, s.number) << name << " video frame " << n;
        EXPECT_TRUE(std::equal(s.payload.begin(), s.payload.end(),
                               search.cells.judgement.payload.begin()))
            << name << " video frame " << n;
        // A screen of one byte tells its map only by its outline and its
        // control block: within a third of a cell, where every cell around
        // reads the same.
        const bool patterned = s.number == 5 || s.number == 9;
        EXPECT_LT(worst_centre_error(search.map, truth), patterned ? 0.1 : 0.35)
            << name << " video frame " << n;
        previous = search.map;
        have = true;
      }
    }
  }
}
