// The limits of a camera's pictures, one parameter at a time: from one
// chain (a 1920 x 1080 tripod still of an LCD at yaw 6 and pitch 4 degrees
// with slight barrel, JPEG 95), the cell's width in pixels (by the
// distance, and by the picture's size), lens blur, motion blur, camera
// roll, JPEG quality and exposure are each varied alone. Several stills
// are rendered at each setting (each its own payload, frame number, sensor
// noise and shake of the hand) and searched as scantape-pick and
// scantape-check search a camera's picture (search_camera()). Each still
// reads exactly, is refused, or reads a WRONG payload (never: the program
// then names it and exits 1). A sweep's limit is its last setting, from
// the chain outward, at which every still reads exactly.
//
// Usage: scantape_camera_limits_bench [STILLS|quick] [refusals] [SWEEP...]
// STILLS a setting (default 6, at most 100; quick: 2); refusals names each
// still refused, with the search's counts; SWEEPs among distance, size, blur,
// motion, roll, jpeg, darker, brighter, and bare (by distance with no
// plant in the room) (default all).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture/camera_search.h"
#include "capture/frame_decoder.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/random_bytes.h"

namespace {

// Threads rendering and searching at once.
constexpr unsigned kMostJobs = 4;

struct Setting {
  std::string label;
  CameraScene scene;
  int quality = 95;
};

// A parameter's settings, from the base chain outward; |ordered| false
// when no setting is further out than another (roll), the limit then the
// settings that all read.
struct Sweep {
  std::string name;
  std::string heading;
  std::vector<Setting> settings;
  bool ordered = true;
  // The first still's variant: the same stills whichever sweeps are run.
  unsigned first_variant = 0;
};

struct Outcome {
  bool found = false;
  bool exact = false;
  bool fixed_rule = false;
  bool inside = false;
  std::uint8_t shown = 0;
  std::uint8_t read = 0;
  // The search's counts: candidate areas, lattices fitted, decodes refused
  // for want of room.
  int areas = 0;
  int lattices = 0;
  int no_room = 0;
};

struct Tally {
  int exact = 0;
  int refused = 0;
  int wrong = 0;
  int fixed = 0;
  int outside = 0;
  double least_cell = 1e9;
  double mean_cell = 0;
};

// The cell widths of |truth|: the least distance between horizontal
// neighbours' centres, and their mean.
void cell_widths(const CameraTruth& truth, double& least, double& mean) {
  least = 1e9;
  double sum = 0;
  int n = 0;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c + 1 < 40; ++c) {
      const ImagePoint& a = truth.centres[static_cast<std::size_t>(r * 40 + c)];
      const ImagePoint& b =
          truth.centres[static_cast<std::size_t>(r * 40 + c + 1)];
      const double d = std::hypot(b.x - a.x, b.y - a.y);
      least = std::min(least, d);
      sum += d;
      ++n;
    }
  mean = sum / n;
}

// One still of |setting|, the |still|th, searched.
Outcome read_still(const Setting& setting, double shake, unsigned variant,
                   double& least_cell, double& mean_cell) {
  const auto payload = random_payload(variant);
  Outcome out;
  out.shown = static_cast<std::uint8_t>(1 + variant % 200);
  CameraScene scene = setting.scene;
  scene.pose = shaken_pose(scene.pose, shake, variant);
  const CameraTruth truth = camera_truth(scene);
  out.inside = truth.inside;
  cell_widths(truth, least_cell, mean_cell);
  SimulatedFrame f =
      camera_frame(frame_screen(payload.data(), out.shown), scene, variant);
  if (!jpeg_round_trip(f, setting.quality)) {
    std::fprintf(stderr, "cannot encode a JPEG at quality %d\n",
                 setting.quality);
    std::exit(1);
  }
  CameraSearch search;
  search_camera(f.view(), 0, search);
  out.found = search.found;
  out.areas = search.areas;
  out.lattices = search.lattices;
  out.no_room = search.refused;
  out.read = search.frame;
  out.fixed_rule = search.cells.rule == CellRule::kFixed;
  out.exact = search.found && search.frame == out.shown &&
              std::equal(payload.begin(), payload.end(),
                         search.cells.judgement.payload.begin());
  return out;
}

std::vector<Sweep> make_sweeps(const CameraPreset& base) {
  std::vector<Sweep> sweeps;
  const Setting chain{"", base.scene, base.jpeg_quality};
  const auto add = [&](const char* name, const char* heading, bool ordered) {
    sweeps.push_back(Sweep{name,
                           heading,
                           {},
                           ordered,
                           static_cast<unsigned>(10000 * (sweeps.size() + 1))});
    return &sweeps.back();
  };
  char label[64];
  Sweep* s = add("distance", "cell (px), by distance at 1920 x 1080", true);
  for (const double cell :
       {21.6, 16.0, 12.0, 10.0, 8.0, 7.0, 6.0, 5.0, 4.5, 4.0, 3.5, 3.0}) {
    Setting t = chain;
    t.scene.pose.fill = cell * 40 / t.scene.width;
    std::snprintf(label, sizeof label, "%.1f", cell);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("bare",
          "cell (px), by distance at 1920 x 1080, the room's plant taken away",
          true);
  for (const double cell : {8.0, 6.0, 5.0, 4.5, 4.0, 3.5, 3.0}) {
    Setting t = chain;
    t.scene.pose.fill = cell * 40 / t.scene.width;
    t.scene.room.plant = false;
    std::snprintf(label, sizeof label, "%.1f", cell);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("size", "cell (px), by picture size (fill 0.45)", true);
  for (const double cell : {10.0, 8.0, 6.0, 5.0, 4.5, 4.0, 3.5, 3.0, 2.5}) {
    Setting t = chain;
    t.scene.width = static_cast<int>(std::lround(cell * 40 / 0.45));
    t.scene.height = t.scene.width * 9 / 16;
    std::snprintf(label, sizeof label, "%.1f (%dx%d)", cell, t.scene.width,
                  t.scene.height);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("blur", "lens blur, Gaussian sigma (px)", true);
  for (const double sigma :
       {0.7, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0, 12.0}) {
    Setting t = chain;
    t.scene.sensor.blur = sigma;
    std::snprintf(label, sizeof label, "%.1f", sigma);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("motion", "motion blur at 20 degrees, length (px)", true);
  for (const double length :
       {0.0, 2.0, 4.0, 6.0, 8.0, 10.0, 12.0, 15.0, 20.0, 25.0, 30.0, 40.0}) {
    Setting t = chain;
    t.scene.sensor.motion_length = length;
    t.scene.sensor.motion_angle = 20;
    std::snprintf(label, sizeof label, "%.0f", length);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("roll", "camera roll (degrees)", false);
  for (int roll = 0; roll < 360; roll += 15) {
    Setting t = chain;
    t.scene.pose.roll = roll;
    std::snprintf(label, sizeof label, "%d", roll);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("jpeg", "JPEG quality", true);
  for (const int quality :
       {95, 90, 85, 80, 70, 60, 50, 40, 30, 25, 20, 15, 10, 5}) {
    Setting t = chain;
    t.quality = quality;
    std::snprintf(label, sizeof label, "%d", quality);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("darker", "exposure (EV), darker", true);
  for (int step = 0; step >= -10; --step) {
    Setting t = chain;
    t.scene.sensor.exposure = step * 0.5;
    std::snprintf(label, sizeof label, "%+.1f", step * 0.5);
    t.label = label;
    s->settings.push_back(t);
  }
  s = add("brighter", "exposure (EV), brighter", true);
  for (int step = 0; step <= 12; ++step) {
    Setting t = chain;
    t.scene.sensor.exposure = step * 0.5;
    std::snprintf(label, sizeof label, "%+.1f", step * 0.5);
    t.label = label;
    s->settings.push_back(t);
  }
  return sweeps;
}

}  // namespace

int main(int argc, char** argv) {
  int stills = 6;
  bool refusals = false;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "refusals")
      refusals = true;
    else if (i == 1 && arg == "quick")
      stills = 2;
    else if (i == 1 && !arg.empty() && arg[0] >= '0' && arg[0] <= '9')
      stills = std::atoi(arg.c_str());
    else
      wanted.push_back(arg);
  }
  CameraPreset base;
  if (stills < 1 || stills > 100 ||
      !find_camera_preset("tripod_keystone", base)) {
    std::fprintf(
        stderr,
        "Usage: scantape_camera_limits_bench [STILLS|quick] "
        "[refusals] "
        "[distance|bare|size|blur|motion|roll|jpeg|darker|brighter...]\n");
    return 2;
  }
  std::vector<Sweep> sweeps;
  for (Sweep& s : make_sweeps(base))
    if (wanted.empty() ||
        std::find(wanted.begin(), wanted.end(), s.name) != wanted.end())
      sweeps.push_back(s);
  if (sweeps.empty()) {
    std::fprintf(stderr, "no such sweep\n");
    return 2;
  }

  // Every still of every setting, rendered and searched on a few threads.
  struct Task {
    std::size_t sweep, setting;
    unsigned variant;
  };
  std::vector<Task> tasks;
  for (std::size_t w = 0; w < sweeps.size(); ++w)
    for (std::size_t k = 0; k < sweeps[w].settings.size(); ++k)
      for (int i = 0; i < stills; ++i)
        tasks.push_back(
            Task{w, k,
                 static_cast<unsigned>(sweeps[w].first_variant + 100 * k + i)});
  std::vector<Outcome> outcomes(tasks.size());
  std::vector<double> least(tasks.size()), mean(tasks.size());
  std::atomic<std::size_t> next{0};
  const unsigned jobs =
      std::max(1u, std::min(kMostJobs, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j)
    threads.emplace_back([&] {
      for (std::size_t t; (t = next++) < tasks.size();)
        outcomes[t] =
            read_still(sweeps[tasks[t].sweep].settings[tasks[t].setting],
                       base.shot_shake, tasks[t].variant, least[t], mean[t]);
    });
  for (std::thread& t : threads) t.join();

  std::printf(
      "Base chain: %s (%d x %d, yaw %.0f, pitch %.0f, k1 %+.2f, blur %.1f "
      "px, JPEG %d), %d stills a setting\n",
      base.name.c_str(), base.scene.width, base.scene.height,
      base.scene.pose.yaw, base.scene.pose.pitch, base.scene.pose.k1,
      base.scene.sensor.blur, base.jpeg_quality, stills);
  int wrong_total = 0;
  for (std::size_t w = 0; w < sweeps.size(); ++w) {
    const Sweep& sweep = sweeps[w];
    std::printf("\n%s\n%-22s %9s %6s %8s %6s %6s\n", sweep.heading.c_str(),
                "setting", "cell px", "exact", "refused", "WRONG", "fixed");
    std::string limit = "none", failing;
    bool held = true;
    for (std::size_t k = 0; k < sweep.settings.size(); ++k) {
      Tally tally;
      for (std::size_t t = 0; t < tasks.size(); ++t) {
        if (tasks[t].sweep != w || tasks[t].setting != k) continue;
        const Outcome& o = outcomes[t];
        tally.exact += o.exact;
        tally.refused += !o.found;
        tally.wrong += o.found && !o.exact;
        tally.fixed += o.exact && o.fixed_rule;
        tally.outside += !o.inside;
        tally.least_cell = std::min(tally.least_cell, least[t]);
        tally.mean_cell += mean[t] / stills;
        if (refusals && !o.found)
          std::printf(
              "  refused: sweep %s, setting %s, variant %u: %d areas, %d "
              "lattices, %d decodes without room\n",
              sweep.name.c_str(), sweep.settings[k].label.c_str(),
              tasks[t].variant, o.areas, o.lattices, o.no_room);
        if (o.found && !o.exact)
          std::printf(
              "  WRONG PAYLOAD: sweep %s, setting %s, variant %u: shown frame "
              "%d, "
              "read frame %d\n",
              sweep.name.c_str(), sweep.settings[k].label.c_str(),
              tasks[t].variant, o.shown, o.read);
      }
      wrong_total += tally.wrong;
      char cells[32];
      std::snprintf(cells, sizeof cells, "%.1f-%.1f", tally.least_cell,
                    tally.mean_cell);
      std::printf("%-22s %9s %6d %8d %6d %6d%s\n",
                  sweep.settings[k].label.c_str(), cells, tally.exact,
                  tally.refused, tally.wrong, tally.fixed,
                  tally.outside ? "  (screen leaves the picture)" : "");
      const bool all = tally.exact == stills;
      if (sweep.ordered) {
        if (held && all) limit = sweep.settings[k].label;
        held = held && all;
      } else if (!all) {
        failing += (failing.empty() ? "" : ", ") + sweep.settings[k].label;
      }
    }
    if (sweep.ordered)
      std::printf("limit: %s\n", limit.c_str());
    else
      std::printf("limit: %s\n", failing.empty()
                                     ? "every setting reads"
                                     : ("not read at " + failing).c_str());
  }
  if (wrong_total > 0) {
    std::printf("\n%d WRONG payloads\n", wrong_total);
    return 1;
  }
  return 0;
}
