// Camera pictures that show no whole screen, through several camera
// chains: screens torn mid-redraw, screens with a flipped or a spoilt cell,
// a blank display, and the camera turned away from the screen. Whatever the
// camera search reads from them must be a payload that was on screen: a
// searched decode counts only with room, and a damaged screen has none.

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "capture/camera_search.h"
#include "capture/frame_decoder.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"

namespace {

using Payload = std::array<std::uint8_t, kFramePayload>;

Payload random_payload(std::mt19937& random) {
  Payload p{};
  for (std::uint8_t& b : p) b = static_cast<std::uint8_t>(random() & 0xFF);
  return p;
}

enum class Damage { kTorn, kFlipped, kSpoilt, kBlank, kAway };

const char* damage_name(Damage d) {
  switch (d) {
    case Damage::kTorn:
      return "torn";
    case Damage::kFlipped:
      return "flipped cell";
    case Damage::kSpoilt:
      return "spoilt cells";
    case Damage::kBlank:
      return "blank display";
    case Damage::kAway:
      break;
  }
  return "turned away";
}

TEST(CameraSweepTest, NoPayloadThatWasNotOnScreen) {
  std::mt19937 random(20270103);
  // The last the tripod chain with the screen far off, its cells 4 pixels
  // wide in the 1920 x 1080 picture, beside the room's plant: searched
  // again on a finer copy, and its map moved within where it reads.
  const char* chains[] = {"tripod_keystone", "webcam_720p", "telephoto",
                          "handheld_hard",   "dim_room",    "tripod_far"};
  const Damage damages[] = {Damage::kTorn, Damage::kFlipped, Damage::kSpoilt,
                            Damage::kBlank, Damage::kAway};
  int frames = 0, decoded = 0, wrong = 0, refused = 0, showing_torn = 0;
  for (const char* name : chains) {
    CameraPreset preset;
    const bool far = std::string(name) == "tripod_far";
    ASSERT_TRUE(find_camera_preset(far ? "tripod_keystone" : name, preset));
    // Half the size, for speed (cells of 8 to 12 pixels), but for the hard
    // handheld chain, whose moiré hides cells that small, the dim room,
    // whose noise leaves them no room, and the far screen.
    if (far) {
      preset.scene.pose.fill = 4.0 * kGridColumns / preset.scene.width;
    } else if (std::string(name) != "handheld_hard" &&
               std::string(name) != "dim_room") {
      preset.scene.width /= 2;
      preset.scene.height /= 2;
    }
    {
      // A whole screen through the same chain is read: the sweep's frames
      // are refused for their damage, not for their chain.
      const Payload whole = random_payload(random);
      SimulatedFrame f =
          camera_frame(frame_screen(whole.data(), 9), preset.scene, 1);
      ASSERT_TRUE(jpeg_round_trip(f, preset.jpeg_quality));
      CameraSearch search;
      search_camera(f.view(), 0, search);
      ASSERT_TRUE(search.found) << name;
      EXPECT_EQ(search.frame, 9);
      EXPECT_TRUE(std::equal(whole.begin(), whole.end(),
                             search.cells.judgement.payload.begin()));
    }
    for (int round = 0; round < 4; ++round)
      for (const Damage damage : damages) {
        const auto number = static_cast<std::uint8_t>(1 + random() % 200);
        const Payload a = random_payload(random);
        const Payload b = random_payload(random);
        Screen screen = frame_screen(a.data(), number);
        const Screen next =
            frame_screen(b.data(), static_cast<std::uint8_t>(number + 1));
        CameraScene scene = preset.scene;
        scene.pose =
            shaken_pose(scene.pose, 0.3, static_cast<unsigned>(random()));
        switch (damage) {
          case Damage::kTorn: {
            // The rows from |row| on already show the next frame.
            const int row = 1 + static_cast<int>(random() % 23);
            for (int cell = row * 40; cell < kScreenCells; ++cell)
              screen.cells[static_cast<std::size_t>(cell)] =
                  next.cells[static_cast<std::size_t>(cell)];
            break;
          }
          case Damage::kFlipped: {
            auto& c = screen.cells[random() % 992];
            c = c.green > 100 ? kPaintBlack : kPaintGreen;
            break;
          }
          case Damage::kSpoilt:
            for (int i = 0; i < 3; ++i)
              screen.cells[random() % 992] = Rgb{40, 40, 200};
            break;
          case Damage::kBlank:
            screen.cells.fill(kPaintBorder);
            break;
          case Damage::kAway:
            scene.pose.aim_x = 0.9;
            break;
        }
        SimulatedFrame f =
            camera_frame(screen, scene, static_cast<unsigned>(random()));
        ASSERT_TRUE(jpeg_round_trip(f, preset.jpeg_quality));
        CameraSearch search;
        search_camera(f.view(), 0, search);
        ++frames;
        refused += search.refused;
        // No screen with a frame on it is shown by a blank display or a room
        // without the screen: a recording that ends so loses no frames.
        if (damage == Damage::kBlank || damage == Damage::kAway) {
          EXPECT_FALSE(search.shows_screen)
              << name << ", " << damage_name(damage);
        }
        if (damage == Damage::kTorn && search.shows_screen) ++showing_torn;
        if (!search.found) continue;
        ++decoded;
        const auto& got = search.cells.judgement.payload;
        const bool shown =
            (search.frame == number &&
             std::equal(a.begin(), a.end(), got.begin()) &&
             damage != Damage::kTorn) ||
            (search.frame == static_cast<std::uint8_t>(number + 1) &&
             std::equal(b.begin(), b.end(), got.begin()));
        if (!shown) {
          ++wrong;
          ADD_FAILURE() << name << ", " << damage_name(damage)
                        << ": read as frame " << int{search.frame}
                        << ", a payload never on screen";
        }
      }
  }
  std::printf(
      "%d damaged camera frames: %d decoded, %d wrong, %d decodes "
      "refused for want of room; %d of %d torn ones show a screen\n",
      frames, decoded, wrong, refused, showing_torn,
      static_cast<int>(std::size(chains)) * 4);
  EXPECT_EQ(wrong, 0);
  // A torn screen is one shown, its every cell valid: most are told so.
  EXPECT_GT(2 * showing_torn, static_cast<int>(std::size(chains)) * 4);
}

}  // namespace
