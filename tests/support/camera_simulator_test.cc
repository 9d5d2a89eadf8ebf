#include "tests/support/camera_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/camera_recording.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"

namespace {

CameraScene preset_scene(const std::string& name) {
  CameraPreset preset;
  EXPECT_TRUE(find_camera_preset(name, preset)) << name;
  return preset.scene;
}

// How much greener than red and blue the picture is at image point |p|.
int greenness(const std::uint8_t* pixels, int width, int height, ImagePoint p) {
  const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, width - 1);
  const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, height - 1);
  const std::uint8_t* at =
      pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
                   3;
  return at[1] - std::max(at[0], at[2]);
}
int greenness(const SimulatedFrame& f, ImagePoint p) {
  return greenness(f.pixels.data(), f.width, f.height, p);
}

// The cells that read green by a threshold halfway between the greenest
// black cell and the least green green one: every one when the truth and
// the picture agree. |margin| is the gap between the two populations.
struct Separation {
  int least_green = 1000;
  int greenest_black = -1000;
  int margin() const { return least_green - greenest_black; }
};
Separation separation(const std::uint8_t* pixels, int width, int height,
                      const Screen& screen, const CameraTruth& truth,
                      int first_row = 0, int last_row = kScreenRows) {
  Separation s;
  for (int cell = first_row * kScreenColumns; cell < last_row * kScreenColumns;
       ++cell) {
    const int g = greenness(pixels, width, height,
                            truth.centres[static_cast<std::size_t>(cell)]);
    if (screen.cells[static_cast<std::size_t>(cell)].green > 128)
      s.least_green = std::min(s.least_green, g);
    else
      s.greenest_black = std::max(s.greenest_black, g);
  }
  return s;
}

struct ScreenCase {
  const char* preset;
  double roll;  // added to the preset's own
};

// Every chain, noise-free, and some turned ones: at every cell centre the
// truth gives, the picture shows that cell's colour, green cells greener
// than every black one.
TEST(CameraSimulatorTest, TruthFindsEveryCellInThePicture) {
  const ScreenCase cases[] = {
      {"tripod_straight", 0}, {"tripod_keystone", 0},  {"phone_still_12mp", 0},
      {"crt_television", 0},  {"webcam_720p", 0},      {"wide_lens", 0},
      {"telephoto", 0},       {"dim_room", 0},         {"phone_video_1080p", 0},
      {"handheld_hard", 0},   {"tripod_straight", 90}, {"tripod_keystone", 180},
      {"wide_lens", 237},     {"crt_television", 300},
  };
  const auto payload = random_payload(23);
  const Screen screen = frame_screen(payload.data(), 7);
  for (const ScreenCase& c : cases) {
    CameraScene scene = noise_free(preset_scene(c.preset));
    scene.pose.roll += c.roll;
    // A turned 16:9 picture holds the screen only smaller.
    if (c.roll != 0) scene.pose.fill *= 0.8;
    const CameraTruth truth = camera_truth(scene);
    ASSERT_TRUE(truth.inside) << c.preset << " roll " << c.roll;
    const SimulatedFrame f = camera_frame(screen, scene, 1);
    ASSERT_EQ(f.width, scene.width);
    ASSERT_EQ(f.height, scene.height);
    const Separation s =
        separation(f.pixels.data(), f.width, f.height, screen, truth);
    EXPECT_GT(s.margin(), 10)
        << c.preset << " roll " << c.roll << ": least green " << s.least_green
        << ", greenest black " << s.greenest_black;
  }
}

// The truth puts the cell area's edges where the picture has them, to a
// tenth of a cell: a tenth inside is green, a tenth outside the border's
// black, on every side, through keystone, lens and curved glass.
TEST(CameraSimulatorTest, TruthPlacesTheEdgesToATenthOfACell) {
  Screen screen;
  screen.cells.fill(kPaintGreen);
  screen.border = kPaintBlack;
  for (const char* name :
       {"tripod_keystone", "wide_lens", "telephoto", "crt_television"}) {
    CameraScene scene = noise_free(preset_scene(name));
    scene.sensor.blur = 0.5;
    const SimulatedFrame f = camera_frame(screen, scene, 1);
    ImagePoint middle;
    ASSERT_TRUE(project_display_point(scene, 160.5, 100.5, middle));
    const int full = greenness(f, middle);
    ASSERT_GT(full, 100) << name;
    // The truth is that same map at the cells' centres and the corners.
    const CameraTruth truth = camera_truth(scene);
    for (int cell = 0; cell < kScreenCells; ++cell) {
      ImagePoint p;
      ASSERT_TRUE(project_display_point(scene, cell % 40 * 8 + 4,
                                        cell / 40 * 8 + 4, p));
      const ImagePoint q = truth.centres[static_cast<std::size_t>(cell)];
      ASSERT_LT(std::hypot(p.x - q.x, p.y - q.y), 1e-9) << name << " " << cell;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      ImagePoint p;
      ASSERT_TRUE(project_display_point(scene, i == 1 || i == 2 ? 320 : 0,
                                        i >= 2 ? 200 : 0, p));
      ASSERT_LT(std::hypot(p.x - truth.corners[i].x, p.y - truth.corners[i].y),
                1e-9)
          << name << " corner " << i;
    }
    // Along each side at the middle of a sender row or column, where a
    // CRT's scanline is lit.
    for (double t = 0.05; t < 1; t += 0.1) {
      const double u = std::floor(t * kSenderWidth) + 0.5;
      const double v = std::floor(t * kSenderHeight) + 0.5;
      const double inside[4][2] = {{0.8, v},
                                   {kSenderWidth - 0.8, v},
                                   {u, 0.8},
                                   {u, kSenderHeight - 0.8}};
      const double outside[4][2] = {{-0.8, v},
                                    {kSenderWidth + 0.8, v},
                                    {u, -0.8},
                                    {u, kSenderHeight + 0.8}};
      for (int side = 0; side < 4; ++side) {
        ImagePoint in, out;
        ASSERT_TRUE(
            project_display_point(scene, inside[side][0], inside[side][1], in));
        ASSERT_TRUE(project_display_point(scene, outside[side][0],
                                          outside[side][1], out));
        EXPECT_GT(greenness(f, in), full / 2)
            << name << " side " << side << " at " << t;
        EXPECT_LT(greenness(f, out), full / 2)
            << name << " side " << side << " at " << t;
      }
    }
  }
}

// Turning the camera about its axis turns the screen about the picture's
// centre, clockwise by the roll: 90 moves the top left corner to where a
// clockwise quarter turn puts it, 180 to the opposite side.
TEST(CameraSimulatorTest, RollTurnsTheCornersAboutTheCentre) {
  struct Turn {
    double roll;
    int cos, sin;  // of the clockwise turn
  };
  const Turn turns[] = {
      {90, 0, 1}, {180, -1, 0}, {270, 0, -1}, {450, 0, 1}, {-90, 0, -1}};
  CameraScene scene = noise_free(preset_scene("tripod_keystone"));
  scene.pose.yaw = scene.pose.pitch = 0;
  scene.pose.fill = 0.4;
  const CameraTruth straight = camera_truth(scene);
  const double cx = scene.width / 2.0, cy = scene.height / 2.0;
  for (const Turn& turn : turns) {
    CameraScene turned = scene;
    turned.pose.roll = turn.roll;
    const CameraTruth truth = camera_truth(turned);
    for (std::size_t i = 0; i < 4; ++i) {
      const double dx = straight.corners[i].x - cx;
      const double dy = straight.corners[i].y - cy;
      EXPECT_NEAR(truth.corners[i].x, cx + turn.cos * dx - turn.sin * dy, 1e-6)
          << turn.roll << " corner " << i;
      EXPECT_NEAR(truth.corners[i].y, cy + turn.sin * dx + turn.cos * dy, 1e-6)
          << turn.roll << " corner " << i;
    }
  }
}

// The lens term moves each point along its radius from the picture's
// centre by 1 + k1 r^2 (r in half-diagonals): barrel pulls the corners in,
// pincushion pushes them out, the middle barely moves.
TEST(CameraSimulatorTest, LensTermMovesCornersAlongTheirRadius) {
  const double terms[] = {-0.10, -0.03, 0.08};
  CameraScene scene = noise_free(preset_scene("tripod_keystone"));
  scene.pose.k1 = 0;
  const CameraTruth pinhole = camera_truth(scene);
  const double cx = scene.width / 2.0, cy = scene.height / 2.0;
  const double half_diagonal = std::hypot(cx, cy);
  for (double k1 : terms) {
    CameraScene lens = scene;
    lens.pose.k1 = k1;
    const CameraTruth truth = camera_truth(lens);
    for (std::size_t i = 0; i < 4; ++i) {
      const double r0 =
          std::hypot(pinhole.corners[i].x - cx, pinhole.corners[i].y - cy);
      const double r1 =
          std::hypot(truth.corners[i].x - cx, truth.corners[i].y - cy);
      if (k1 < 0)
        EXPECT_LT(r1, r0 - 1) << k1 << " corner " << i;
      else
        EXPECT_GT(r1, r0 + 1) << k1 << " corner " << i;
      const double q = r0 / half_diagonal;
      EXPECT_NEAR(r1 / r0, 1 + k1 * q * q, 1e-9) << k1 << " corner " << i;
    }
    // Cell (20, 12) is a few pixels from the centre.
    const ImagePoint a = pinhole.centres[12 * 40 + 20];
    const ImagePoint b = truth.centres[12 * 40 + 20];
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 0.05) << k1;
  }
}

// Exposure in stops and the white balance gains scale the light the
// sensor reads: at a green cell's centre, green's level ^ gamma follows
// 2^EV times the gain.
TEST(CameraSimulatorTest, ExposureAndWhiteBalanceScaleTheLight) {
  struct Light {
    double exposure, gain_green, ratio;
  };
  const Light lights[] = {{-1, 1, 0.5},
                          {-2, 1, 0.25},
                          {0, 0.5, 0.5},
                          {-1, 0.5, 0.25},
                          {0.4, 1, 1.3195}};
  Screen screen;
  screen.cells.fill(kPaintGreen);
  CameraScene scene = noise_free(preset_scene("tripod_straight"));
  // Green well below full scale, so that +0.4 EV does not clip.
  scene.display.brightness = 0.4;
  const ImagePoint middle = camera_truth(scene).centres[12 * 40 + 20];
  const auto green_light = [&](const CameraScene& s) {
    const SimulatedFrame f = camera_frame(screen, s, 1);
    const std::uint8_t* p =
        f.view().pixel(static_cast<int>(middle.x), static_cast<int>(middle.y));
    return std::pow(p[1] / 255.0, s.sensor.gamma);
  };
  const double base = green_light(scene);
  ASSERT_GT(base, 0.1);
  for (const Light& light : lights) {
    CameraScene s = scene;
    s.sensor.exposure = light.exposure;
    s.sensor.gain_green = light.gain_green;
    EXPECT_NEAR(green_light(s) / base, light.ratio, 0.03 * light.ratio)
        << light.exposure << " EV, gain " << light.gain_green;
  }
}

// The room holds green things that scantape's fixed colour rule takes for
// green cells: the plant adds thousands of such pixels around the display.
TEST(CameraSimulatorTest, ThePlantIsGreenEnoughToMistakeForCells) {
  const auto payload = random_payload(2);
  const Screen screen = frame_screen(payload.data(), 1);
  const auto green_pixels = [&](bool plant) {
    CameraScene scene = noise_free(preset_scene("tripod_straight"));
    scene.room.plant = plant;
    scene.room.posters = 0;
    const SimulatedFrame f = camera_frame(screen, scene, 1);
    // Outside the display's outer edge: head-on, an axis-aligned box.
    ImagePoint top_left, bottom_right;
    const double margin = scene.display.bezel + 4;
    EXPECT_TRUE(project_display_point(scene, -scene.display.border_x - margin,
                                      -scene.display.border_y - margin,
                                      top_left));
    EXPECT_TRUE(project_display_point(
        scene, kSenderWidth + scene.display.border_x + margin,
        kSenderHeight + scene.display.border_y + margin, bottom_right));
    int count = 0;
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        if (x > top_left.x && x < bottom_right.x && y > top_left.y &&
            y < bottom_right.y)
          continue;
        const std::uint8_t* p = f.view().pixel(x, y);
        count += p[1] >= 128 && p[0] < 128 && p[2] < 128;
      }
    }
    return count;
  };
  // The room is laid out the same either way: the difference is the plant.
  EXPECT_GT(green_pixels(true) - green_pixels(false), 5000);
}

// A flat colour through the RGGB mosaic and back is that colour; detail
// finer than the mosaic is not.
TEST(CameraSimulatorTest, BayerMosaicKeepsFlatColours) {
  const float colours[][3] = {
      {0.2f, 0.5f, 0.7f}, {0.9f, 0.1f, 0.05f}, {0, 0, 0}, {1, 1, 1}};
  for (const auto& colour : colours) {
    LinearImage image;
    image.width = 17;
    image.height = 12;
    for (int i = 0; i < image.width * image.height; ++i)
      image.rgb.insert(image.rgb.end(), colour, colour + 3);
    bayer_round_trip(image);
    ASSERT_EQ(image.rgb.size(), 17u * 12u * 3u);
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
      ASSERT_NEAR(image.rgb[i], colour[i % 3], 1e-6) << i;
  }
  // Columns alternately red and blue: the red sites see red, the blue
  // sites see nothing, and the demosaiced picture is not what was taken.
  LinearImage stripes;
  stripes.width = 16;
  stripes.height = 16;
  for (int i = 0; i < 16 * 16; ++i) {
    const bool red = i % 2 == 0;
    stripes.rgb.insert(stripes.rgb.end(), {red ? 1.0f : 0, 0, red ? 0 : 1.0f});
  }
  const LinearImage taken = stripes;
  bayer_round_trip(stripes);
  float worst = 0;
  for (std::size_t i = 0; i < taken.rgb.size(); ++i)
    worst = std::max(worst, std::abs(stripes.rgb[i] - taken.rgb[i]));
  EXPECT_GT(worst, 0.5f);
}

// A handheld recording: ffmpeg makes it with one video frame a picture,
// the camera moves smoothly from frame to frame, and decoded frames show
// the cells where the truth says, the torn one with the new screen's top
// half over the old screen's bottom half.
TEST(CameraSimulatorTest, HandheldRecordingHasEveryFrameWhereTheTruthSays) {
  REQUIRE_FFMPEG();
  if (!encoding_available(VideoEncoding::kX264Mp4))
    GTEST_SKIP() << "this ffmpeg cannot encode H.264 (no libx264)";
  ScratchDir dir;
  std::vector<std::uint8_t> payload = random_bytes(2 * kFramePayload, 5);
  CameraPreset preset;
  ASSERT_TRUE(find_camera_preset("webcam_720p", preset));
  CameraRecordingPlan plan;
  plan.hold = 4;
  plan.torn = 1;
  const std::string path = dir.file("webcam.mp4");
  const CameraRecording recording =
      make_camera_recording(payload, preset, plan, path);
  ASSERT_TRUE(recording.ok) << recording.error;
  EXPECT_FALSE(file_exists(path + ".part"));
  const std::vector<unsigned> numbers = {1, 1, 1, 1, 0, 2, 2, 2, 2};
  EXPECT_EQ(recording.numbers, numbers);
  ASSERT_EQ(recording.truths.size(), numbers.size());

  std::string error;
  ASSERT_TRUE(run_ffmpeg(
      dir.path(),
      {"-i", "webcam.mp4", "-f", "rawvideo", "-pix_fmt", "bgr24", "frames.raw"},
      error))
      << error;
  std::vector<std::uint8_t> raw;
  ASSERT_TRUE(read_file(dir.file("frames.raw"), raw));
  const std::size_t picture = 1280u * 720u * 3u;
  ASSERT_EQ(raw.size(), numbers.size() * picture);

  const Screen first = frame_screen(payload.data(), 1);
  const Screen second = frame_screen(payload.data() + kFramePayload, 2);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const std::uint8_t* pixels = raw.data() + k * picture;
    const CameraTruth& truth = recording.truths[k];
    if (numbers[k] != 0) {
      const Separation s = separation(pixels, 1280, 720,
                                      numbers[k] == 1 ? first : second, truth);
      EXPECT_GT(s.margin(), 0) << "frame " << k;
    } else {
      EXPECT_GT(separation(pixels, 1280, 720, second, truth, 0, 12).margin(),
                0);
      EXPECT_GT(separation(pixels, 1280, 720, first, truth, 12).margin(), 0);
    }
    if (k == 0) continue;
    // The hand moves the corners, but by little between two frames.
    const CameraTruth& before = recording.truths[k - 1];
    double most = 0;
    for (std::size_t i = 0; i < 4; ++i)
      most =
          std::max(most, std::hypot(truth.corners[i].x - before.corners[i].x,
                                    truth.corners[i].y - before.corners[i].y));
    EXPECT_GT(most, 0.05) << "frame " << k;
    EXPECT_LT(most, 20) << "frame " << k;
  }
}

}  // namespace
