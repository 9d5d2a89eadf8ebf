#include "tests/support/chance_sweep.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "capture/grid_search.h"
#include "capture/grid_stretch.h"
#include "check/frame_grid.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"
#include "tests/support/recording_simulator.h"

namespace {

// A chain from the sender's screen to a frame: the grabber simulator's
// placements, filters and codecs, or the capture painter's own captures
// (|painted|, moved by up to |shift| pixels each way).
struct SweepChain {
  const char* name;
  int width, height;
  ScreenPlacement placement;
  Resampling resampling;
  double blur = 0;
  // Noise on every frame, and more that differs from shot to shot, as a
  // lossy recording gives each shot its own.
  double noise = 0;
  double shot_noise = 0;
  bool limited = false;
  int jpeg = 0;
  bool painted = false;
  int shift = 0;
};

const SweepChain kSweepChains[] = {
    {"painted capture",
     640,
     480,
     {},
     Resampling::kNearest,
     0,
     0,
     0,
     false,
     0,
     true,
     0},
    {"painted capture, moved",
     640,
     480,
     {},
     Resampling::kNearest,
     0,
     0,
     0,
     false,
     0,
     true,
     6},
    {"painted recording",
     640,
     480,
     {},
     Resampling::kNearest,
     0,
     0,
     3,
     false,
     0,
     true,
     0},
    {"canonical", 640, 480, {89.2, 66.7, 503.6, 338.6}, Resampling::kNearest},
    {"VGA 2 % drifted",
     640,
     480,
     {84, 66.7, 513.7, 338.6},
     Resampling::kBilinear},
    {"VGA scaled whole", 640, 480, {0, 0, 640, 480}, Resampling::kBilinear},
    {"PAL scaled to 640x480",
     640,
     480,
     {81.8, 70, 503, 333.3},
     Resampling::kBilinear},
    {"PAL 720x576", 720, 576, {92, 84, 566, 400}, Resampling::kBilinear, 0.8},
    {"PAL 768x576", 768, 576, {104, 82, 604, 400}, Resampling::kBilinear, 0.8},
    {"PAL analog",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     1.5,
     6,
     3},
    {"PAL limited range",
     720,
     576,
     {92, 84, 566, 400},
     Resampling::kBilinear,
     0.8,
     2,
     0,
     true},
    {"HDMI 1280x720",
     1280,
     720,
     {233.0, 88.0, 555.4, 363.0},
     Resampling::kBilinear},
    {"HDMI 1280x720 JPEG",
     1280,
     720,
     {293.8, 100, 755.4, 507.9},
     Resampling::kBilinear,
     0,
     0,
     2,
     false,
     70},
    {"HDMI 1920x1080",
     1920,
     1080,
     {440.7, 150, 1133.1, 761.9},
     Resampling::kBilinear,
     1.0},
    {"emulator 1x", 384, 272, {32, 36, 320, 200}, Resampling::kNearest},
    {"emulator 2x", 768, 544, {64, 72, 640, 400}, Resampling::kNearest},
    {"screen filling 320x200",
     320,
     200,
     {0, 0, 320, 200},
     Resampling::kNearest},
};
constexpr int kChainCount =
    static_cast<int>(sizeof kSweepChains / sizeof kSweepChains[0]);
constexpr int kShots = 3;
// One frame in this many goes through x264 as well, where ffmpeg can.
constexpr int kX264Every = 25;
// One frame in this many is joined by a whole screen of the same chain.
constexpr int kWholeEvery = 8;

// The next value of |random| as the painters' variants take it.
unsigned next_value(std::mt19937& random) {
  return static_cast<unsigned>(random());
}

SimulatedFrame through_chain(const SweepChain& chain, const Screen& screen,
                             std::mt19937& random) {
  SimulatedFrame f;
  if (chain.painted) {
    const int dx =
        chain.shift == 0
            ? 0
            : static_cast<int>(random() % (2 * chain.shift + 1)) - chain.shift;
    const int dy =
        chain.shift == 0
            ? 0
            : static_cast<int>(random() % (2 * chain.shift + 1)) - chain.shift;
    const std::vector<std::uint8_t> bmp = shifted_capture_bytes(screen, dx, dy);
    f = SimulatedFrame{640, 480, std::vector<std::uint8_t>(640u * 480u * 3u)};
    for (std::size_t y = 0; y < 480; ++y)
      std::copy_n(
          bmp.begin() +
              static_cast<std::ptrdiff_t>(54 + (479 - y) * kCaptureRowBytes),
          kCaptureRowBytes,
          f.pixels.begin() + static_cast<std::ptrdiff_t>(y * kCaptureRowBytes));
  } else {
    f = render_screen(screen, chain.width, chain.height, chain.placement,
                      chain.resampling);
  }
  if (chain.blur > 0) blur_frame(f, chain.blur);
  if (chain.limited) limit_range(f);
  if (chain.noise > 0) add_noise(f, chain.noise, next_value(random));
  if (chain.jpeg > 0) jpeg_round_trip(f, chain.jpeg);
  return f;
}

// A screen holding random payloads, frame |number|.
Screen random_screen(std::mt19937& random, std::uint8_t number) {
  const auto payload = random_payload(next_value(random));
  return frame_screen(payload.data(), number);
}

std::uint8_t random_number(std::mt19937& random) {
  return static_cast<std::uint8_t>(1 + random() % 254);
}

// |shown| with a few sampled cells of another colour, or flipped.
Screen damaged(const Screen& shown, std::mt19937& random) {
  Screen s = shown;
  const int bad = 1 + static_cast<int>(random() % 3);
  const bool flip = random() % 2 == 0;
  const Rgb colours[] = {{20, 20, 210}, {210, 20, 20}, {150, 150, 150}};
  for (int i = 0; i < bad; ++i) {
    Rgb& cell = s.cells[random() % kSampledCells];
    if (flip)
      cell = cell.green > 128 ? kPaintBlack : kPaintGreen;
    else
      cell = colours[random() % 3];
  }
  return s;
}

// The screen's own cells, read where they are, decode: as any frame, for a
// flip may change the frame number too.
bool screen_decodes(const Screen& s) {
  std::array<std::uint8_t, kPayloadBytes + kControlBytes> bytes = {};
  for (std::size_t cell = 0; cell < kSampledCells; ++cell) {
    const Rgb& c = s.cells[cell];
    if (c.blue >= 128 || c.red >= 128) return false;
    if (c.green >= 128)
      bytes[cell / 8] =
          static_cast<std::uint8_t>(bytes[cell / 8] | kBitWeights[cell % 8]);
  }
  ControlBlock control;
  std::copy_n(bytes.begin() + kPayloadBytes, kControlBytes, control.begin());
  return control[2] != 0 &&
         control_block_matches(
             payload_sum(std::span<const std::uint8_t, kPayloadBytes>(
                 bytes.data(), kPayloadBytes)),
             control, control[2]);
}

// A screen that holds no payload that decodes, of kind |kind|.
Screen bad_screen(int kind, std::mt19937& random, std::uint8_t number,
                  int& torn_passing) {
  const Screen shown = random_screen(random, number);
  switch (kind) {
    case 0: {  // torn: the next frame's first rows over this one's
      // A torn screen whose own cells pass the sum (about one in 1,400
      // where the rows drawn over sum as the rows they cover) shows a
      // payload that decodes where its cells are: no room can tell it from
      // a whole screen, and it is the vote's to outweigh. It is counted
      // and torn again.
      for (;;) {
        const Screen next =
            random_screen(random, static_cast<std::uint8_t>(number + 1));
        const Screen torn =
            drawn_over(shown, next, 1 + static_cast<int>(random() % 24));
        if (!screen_decodes(torn)) return torn;
        ++torn_passing;
      }
    }
    case 1: {  // damaged: a few sampled cells of another colour, or flipped
      Screen s = damaged(shown, random);
      // Flips may leave a screen whose sum still matches, change only its
      // frame number or land on the spare byte that no sum covers: such a
      // screen is whole, so it is damaged again.
      while (screen_decodes(s)) s = damaged(shown, random);
      return s;
    }
    default: {  // flat: every cell alike
      Screen s;
      const bool green = random() % 2 == 0;
      s.cells.fill(green ? kPaintGreen : kPaintBlack);
      return s;
    }
  }
}

// What a frame's shots give; |payload| is the one they show whole, or null
// for a frame that shows none.
void judge_shots(const std::vector<SimulatedFrame>& shots,
                 std::uint8_t expected,
                 const std::array<std::uint8_t, kFramePayload>* payload,
                 SweepCounts& counts) {
  std::vector<GridSearch> searches;
  GridSearchOptions options;
  options.frame_number = expected;
  const auto wrong = [&](const FrameView& view, const GridGeometry& g) {
    if (payload == nullptr) return true;
    FrameJudgement j;
    if (!judge_at(view, g, j)) return true;
    return !std::equal(payload->begin(), payload->end(), j.payload.begin());
  };
  for (const SimulatedFrame& shot : shots) {
    const FrameView view = shot.view();
    ++counts.shots;
    const GridSearch s = search_grid(view, options);
    counts.refused += s.refused;
    counts.most_refused_room =
        std::max(counts.most_refused_room, s.refused_room_cells);
    if (s.found) {
      searches.push_back(s);
      if (wrong(view, s.best)) ++counts.searched_wrong;
    }
    // scantape-check's grid of the picture, and its fix line. A 640 x 480
    // picture that decodes at rest is scantape's to judge, not the
    // search's.
    if (view.width == kCaptureWidth && view.height == kCaptureHeight &&
        payload == nullptr && decodes_at(view, GridGeometry{}, expected))
      continue;
    FrameGrid grid;
    find_frame_grid(view, expected, nullptr, true, true, grid);
    if (grid.found && grid.frame != 0 && wrong(view, grid.geometry))
      ++counts.reported_wrong;
    if (grid.fixed) {
      FrameJudgement j;
      if (payload == nullptr || !judge_scale_fix(view, grid.fix, j) ||
          !std::equal(payload->begin(), payload->end(), j.payload.begin()))
        ++counts.fixed_wrong;
    }
  }
  // The grid the shots settle on, as pick settles a size or a recording,
  // and what each shot reads there.
  const SettledGeometry settled = settle_geometry(searches);
  if (!settled.found) return;
  for (const SimulatedFrame& shot : shots)
    if (decodes_at(shot.view(), settled.geometry, expected) &&
        wrong(shot.view(), settled.geometry))
      ++counts.counted_wrong;
}

}  // namespace

namespace {

// Adds |one| to |all|.
void add_counts(const SweepCounts& one, SweepCounts& all) {
  all.frames += one.frames;
  all.shots += one.shots;
  all.torn += one.torn;
  all.damaged += one.damaged;
  all.noise += one.noise;
  all.flat += one.flat;
  all.x264 += one.x264;
  all.searched_wrong += one.searched_wrong;
  all.reported_wrong += one.reported_wrong;
  all.fixed_wrong += one.fixed_wrong;
  all.counted_wrong += one.counted_wrong;
  all.refused += one.refused;
  all.most_refused_room =
      std::max(all.most_refused_room, one.most_refused_room);
  all.torn_passing += one.torn_passing;
  all.whole += one.whole;
  all.whole_read += one.whole_read;
}

// Frame |i| of the sweep from |start_value|, and now and then a whole
// screen of its chain; x264 through files in |scratch| when |x264|.
SweepCounts sweep_frame(unsigned start_value, int i, const std::string& scratch,
                        bool x264) {
  SweepCounts counts;
  std::mt19937 random(start_value + static_cast<unsigned>(i));
  const SweepChain& chain = kSweepChains[i % kChainCount];
  const int kind = (i / kChainCount) % 4;
  const std::uint8_t number = random_number(random);
  // The frame number asked for, or none (any frame the control block
  // holds), as pick and check search.
  const std::uint8_t expected = random() % 2 == 0 ? number : 0;
  SimulatedFrame base;
  if (kind == 2) {  // noise
    base = SimulatedFrame{
        chain.width, chain.height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(chain.width) *
                                  static_cast<std::size_t>(chain.height) * 3)};
    for (std::uint8_t& level : base.pixels)
      level = static_cast<std::uint8_t>(random());
  } else {
    base = through_chain(
        chain,
        bad_screen(kind == 3 ? 2 : kind, random, number, counts.torn_passing),
        random);
  }
  const bool coded = x264 && i % kX264Every == 0;
  if (coded && h264_round_trip(base, scratch, 24)) ++counts.x264;
  std::vector<SimulatedFrame> shots(kShots, base);
  for (int k = 0; k < kShots && chain.shot_noise > 0; ++k)
    add_noise(shots[static_cast<std::size_t>(k)], chain.shot_noise,
              next_value(random));
  // Shots alike are judged once and counted as many.
  const int times = chain.shot_noise > 0 ? 1 : kShots;
  if (times > 1) shots.resize(1);
  SweepCounts one;
  judge_shots(shots, expected, nullptr, one);
  counts.shots += one.shots * times;
  counts.searched_wrong += one.searched_wrong * times;
  counts.reported_wrong += one.reported_wrong * times;
  counts.fixed_wrong += one.fixed_wrong * times;
  counts.counted_wrong += one.counted_wrong * times;
  counts.refused += one.refused * times;
  counts.most_refused_room = one.most_refused_room;
  ++counts.frames;
  (kind == 0   ? counts.torn
   : kind == 1 ? counts.damaged
   : kind == 2 ? counts.noise
               : counts.flat)++;
  if (i % kWholeEvery == 0) {
    const auto payload = random_payload(next_value(random));
    SimulatedFrame whole =
        through_chain(chain, frame_screen(payload.data(), number), random);
    if (coded) h264_round_trip(whole, scratch, 24);
    SweepCounts w;
    judge_shots({whole}, expected, &payload, w);
    ++counts.whole;
    const GridSearch s = search_grid(whole.view(), GridSearchOptions{});
    if (s.found && s.frame == number && w.searched_wrong == 0)
      ++counts.whole_read;
    counts.searched_wrong += w.searched_wrong;
    counts.reported_wrong += w.reported_wrong;
    counts.fixed_wrong += w.fixed_wrong;
    counts.counted_wrong += w.counted_wrong;
  }
  return counts;
}

}  // namespace

SweepCounts run_chance_sweep(unsigned start_value, int frames,
                             const std::string& scratch, unsigned threads) {
  const bool x264 = !scratch.empty() && h264_available();
  std::atomic<int> next{0};
  std::mutex mutex;
  SweepCounts counts;
  const auto work = [&](unsigned thread) {
    // Each thread's x264 files in a folder of its own.
    const std::string dir = scratch + "/sweep" + std::to_string(thread);
    if (x264) std::filesystem::create_directories(dir);
    SweepCounts mine;
    for (int i = next++; i < frames; i = next++)
      add_counts(sweep_frame(start_value, i, dir, x264), mine);
    std::lock_guard<std::mutex> lock(mutex);
    add_counts(mine, counts);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(threads, 1u); ++t)
    pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  return counts;
}

std::string sweep_line(const SweepCounts& c) {
  char text[512];
  std::snprintf(
      text, sizeof text,
      "%d frames (%d torn, %d damaged, %d noise, %d flat; %d through x264), "
      "%d shots: wrong payloads %d searched, %d reported or rectified, %d "
      "fixed, %d counted; %d chance decodes refused, the most room among "
      "them %.3f of a cell; whole screens read %d of %d; %d torn screens "
      "whose own cells pass the sum torn again",
      c.frames, c.torn, c.damaged, c.noise, c.flat, c.x264, c.shots,
      c.searched_wrong, c.reported_wrong, c.fixed_wrong, c.counted_wrong,
      c.refused, c.most_refused_room, c.whole_read, c.whole, c.torn_passing);
  return text;
}
