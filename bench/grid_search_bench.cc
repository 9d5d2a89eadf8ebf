// Times the grid search on one 1920 x 1080 frame of an HDMI upscaler
// against the fixed-scale alignment search on one canonical capture, the
// fixed-scale grid search on that capture (on bitmaps, with its rows
// bottom-up and top-down, and offset by offset), the search on and the
// rectifying of one PAL grabber's 720 x 576 frame, and the peak memory of a
// search on a 3840 x 2160 frame; then the search on 720 x 576 frames that
// show no whole grid (a screen torn mid-redraw, a blank and a noise frame)
// against the PAL frame that decodes. Usage: scantape_grid_search_bench
// [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <sys/resource.h>

#include "capture/alignment.h"
#include "capture/grid_search.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recording_simulator.h"

namespace {

double median_ms(int runs, const std::function<bool()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) {
      std::fprintf(stderr, "the search went wrong\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  if (runs < 1) {
    std::fprintf(stderr, "Usage: scantape_grid_search_bench [RUNS]\n");
    return 2;
  }
  const auto payload = random_payload(1);
  const Screen screen = frame_screen(payload.data(), 1);

  const std::vector<std::uint8_t> capture = capture_bytes(screen);
  const double alignment = median_ms(runs, [&] {
    return search_alignment(capture.data() + 54, 0).decoding > 0;
  });
  GridSearchOptions fixed;
  fixed.fixed_scale = true;
  const double fixed_scale = median_ms(runs, [&] {
    return search_grid(capture_view(capture.data() + 54), fixed).found;
  });
  // The same capture's rows top-down, as a decoded image holds them: the
  // search copies them into a capture's layout first.
  std::vector<std::uint8_t> top_down(kCapturePixelDataBytes);
  for (std::size_t y = 0; y < kCaptureHeight; ++y)
    std::copy_n(
        capture.data() + 54 + (kCaptureHeight - 1 - y) * kCaptureRowBytes,
        kCaptureRowBytes,
        top_down.begin() + static_cast<std::ptrdiff_t>(y * kCaptureRowBytes));
  const FrameView top_down_view{top_down.data(), kCaptureWidth, kCaptureHeight,
                                static_cast<std::ptrdiff_t>(kCaptureRowBytes)};
  const double fixed_top_down =
      median_ms(runs, [&] { return search_grid(top_down_view, fixed).found; });
  // Offset by offset, as every fixed-scale search but this one is judged.
  const double offset_by_offset = median_ms(runs, [&] {
    return search_offsets(capture_view(capture.data() + 54), fixed).found;
  });
  const double canonical = median_ms(runs, [&] {
    return search_grid(capture_view(capture.data() + 54), {}).found;
  });

  SimulatedFrame hd = render_screen(
      screen, 1920, 1080, {440.7, 150, 1133.1, 761.9}, Resampling::kBilinear);
  blur_frame(hd, 1.0);
  const double full_hd =
      median_ms(runs, [&] { return search_grid(hd.view(), {}).found; });
  // Noise has no grid: the search must say so as quickly.
  std::mt19937 generator(3);
  for (std::uint8_t& level : hd.pixels)
    level = static_cast<std::uint8_t>(generator());
  const double noise =
      median_ms(runs, [&] { return !search_grid(hd.view(), {}).found; });
  hd = SimulatedFrame{};

  SimulatedFrame pal = render_screen(
      screen, 720, 576, {85.3, 59.2, 552.4, 390.1}, Resampling::kBilinear);
  blur_frame(pal, 0.6);
  const GridSearch pal_search = search_grid(pal.view(), {});
  if (!pal_search.found) {
    std::fprintf(stderr, "no grid in the PAL frame\n");
    return 1;
  }
  const double pal_grid =
      median_ms(runs, [&] { return search_grid(pal.view(), {}).found; });
  std::vector<std::uint8_t> rectified(kCapturePixelDataBytes);
  const double pal_rectify = median_ms(runs, [&] {
    rectify_frame(pal.view(), pal_search.best,
                  std::span<std::uint8_t, kCapturePixelDataBytes>(
                      rectified.data(), kCapturePixelDataBytes));
    return true;
  });

  // A screen caught mid-redraw: the next frame's top ten rows over this
  // one's. Every cell reads, but no control block matches.
  const auto next_payload = random_payload(2);
  const Screen torn_screen =
      drawn_over(screen, frame_screen(next_payload.data(), 2), 10);
  SimulatedFrame torn = render_screen(
      torn_screen, 720, 576, {85.3, 59.2, 552.4, 390.1}, Resampling::kBilinear);
  blur_frame(torn, 0.6);
  const double pal_torn =
      median_ms(runs, [&] { return !search_grid(torn.view(), {}).found; });
  const int torn_trials = search_grid(torn.view(), {}).trials;
  const SimulatedFrame blank{720, 576,
                             std::vector<std::uint8_t>(720u * 576u * 3u, 0)};
  const double pal_blank =
      median_ms(runs, [&] { return !search_grid(blank.view(), {}).found; });
  SimulatedFrame pal_noise{720, 576,
                           std::vector<std::uint8_t>(720u * 576u * 3u)};
  for (std::uint8_t& level : pal_noise.pixels)
    level = static_cast<std::uint8_t>(generator());
  const double pal_noisy =
      median_ms(runs, [&] { return !search_grid(pal_noise.view(), {}).found; });

  const long before_4k = peak_rss_kib();
  const SimulatedFrame uhd = render_screen(
      screen, 3840, 2160, {881.4, 300, 2266.2, 1523.8}, Resampling::kBilinear);
  const long with_frame = peak_rss_kib();
  const double ultra_hd =
      median_ms(1, [&] { return search_grid(uhd.view(), {}).found; });
  const long after_search = peak_rss_kib();

  std::printf("alignment search, canonical capture:   %8.3f ms\n", alignment);
  std::printf(
      "fixed-scale grid search, same capture: %8.3f ms (%.2f x alignment)\n",
      fixed_scale, fixed_scale / alignment);
  std::printf(
      "  the same, its rows top-down:          %8.3f ms (%.2f x alignment)\n",
      fixed_top_down, fixed_top_down / alignment);
  std::printf(
      "  the same, offset by offset:           %8.3f ms (%.1f x alignment)\n",
      offset_by_offset, offset_by_offset / alignment);
  std::printf("grid search, canonical capture:        %8.3f ms\n", canonical);
  std::printf(
      "grid search, 1920 x 1080 frame:        %8.3f ms (%.1f x alignment)\n",
      full_hd, full_hd / alignment);
  std::printf("grid search, 1920 x 1080 of noise:       %8.3f ms\n", noise);
  std::printf("grid search, 720 x 576 PAL frame:       %8.3f ms\n", pal_grid);
  std::printf("rectifying, 720 x 576 PAL frame:        %8.3f ms\n",
              pal_rectify);
  std::printf("grid search, 3840 x 2160 frame:        %8.3f ms\n", ultra_hd);
  std::printf(
      "grid search, 720 x 576 torn screen:    %8.3f ms (%.1f x the PAL frame, "
      "%d geometries judged whole)\n",
      pal_torn, pal_torn / pal_grid, torn_trials);
  std::printf(
      "grid search, 720 x 576 blank frame:    %8.3f ms (%.1f x the PAL "
      "frame)\n",
      pal_blank, pal_blank / pal_grid);
  std::printf(
      "grid search, 720 x 576 of noise:       %8.3f ms (%.1f x the PAL "
      "frame)\n",
      pal_noisy, pal_noisy / pal_grid);
  std::printf(
      "peak RSS: %ld KiB before the 4K frame, %ld KiB with it, %ld KiB "
      "after its search (the search's own: %ld KiB)\n",
      before_4k, with_frame, after_search, after_search - with_frame);
  return 0;
}
