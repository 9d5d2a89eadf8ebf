/*
 * Builds the list of screens a recording would show, then writes each as a numbered capture.
 * recording_screens paints every frame first, because a change needs both its old and its new
 * frame, and drawn_over makes the torn screens between them. paint_recording adds noise from one
 * generator that runs on through all the shots.
 */
#include "tests/support/recording_simulator.h"

#include <algorithm>
#include <random>

#include "tests/support/scratch_dir.h"

namespace {

constexpr std::size_t kHeaderBytes = 54;

bool is_lost(const RecordingPlan& plan, std::size_t frame_index) {
  // The plan counts frames from 1, so lost frame 3 is index 2.
  const auto number = static_cast<unsigned>(frame_index + 1);
  return std::find(plan.lost_frames.begin(), plan.lost_frames.end(), number) !=
         plan.lost_frames.end();
}

void add_noise(std::vector<std::uint8_t>& capture, unsigned noise,
               std::mt19937& generator) {
  if (noise == 0) return;
  std::uniform_int_distribution<int> change(-static_cast<int>(noise),
                                            static_cast<int>(noise));
  // Starts after the header, which must stay intact for the file to be read.
  for (std::size_t i = kHeaderBytes; i < capture.size(); ++i) {
    // Worked out as int, so that 250 + 10 is clamped to 255 and does not wrap to 4.
    const int value = capture[i] + change(generator);
    capture[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
  }
}

}  // namespace

Screen drawn_over(const Screen& previous, const Screen& next, int rows) {
  Screen screen = previous;
  // Clamping makes 0 rows or fewer give the old screen and too many the whole new one.
  const int cells = std::clamp(rows, 0, kScreenRows) * kScreenColumns;
  for (int cell = 0; cell < cells; ++cell)
    screen.cells[static_cast<std::size_t>(cell)] =
        next.cells[static_cast<std::size_t>(cell)];
  return screen;
}

std::vector<Screen> recording_screens(const std::vector<std::uint8_t>& data,
                                      const RecordingPlan& plan) {
  // Rounds up: 121 bytes make 2 frames, and no data makes none.
  const std::size_t frames = (data.size() + kFramePayload - 1) / kFramePayload;
  std::vector<Screen> frame_screens;
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t payload[kFramePayload] = {};
    for (std::size_t i = 0;
         i < kFramePayload && f * kFramePayload + i < data.size(); ++i)
      payload[i] = data[f * kFramePayload + i];
    frame_screens.push_back(
        frame_screen(payload, static_cast<std::uint8_t>(f + 1)));
  }
  std::vector<Screen> shots;
  for (std::size_t f = 0; f < frames; ++f) {
    // This drops the change away from a lost frame too, but the change into it is still shown,
    // after the frame before.
    if (is_lost(plan, f)) continue;
    for (unsigned s = 0; s < plan.shots_per_frame; ++s)
      shots.push_back(frame_screens[f]);
    if (f + 1 == frames) break;
    for (int rows : plan.transition_rows)
      for (unsigned s = 0; s < plan.shots_per_step; ++s)
        shots.push_back(
            drawn_over(frame_screens[f], frame_screens[f + 1], rows));
  }
  return shots;
}

int paint_recording(const std::vector<std::uint8_t>& data,
                    const std::string& prefix, const RecordingPlan& plan) {
  const std::vector<Screen> screens = recording_screens(data, plan);
  // Seeded once, outside the loop, so that repeated shots of one frame differ in their noise.
  std::mt19937 generator(plan.noise_variant);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    std::vector<std::uint8_t> capture = capture_bytes(screens[i]);
    add_noise(capture, plan.noise, generator);
    const std::string name = numbered_name(
        prefix, plan.first_number + static_cast<unsigned>(i), plan.digits);
    if (!write_file(name, capture)) return -1;
  }
  return static_cast<int>(screens.size());
}
