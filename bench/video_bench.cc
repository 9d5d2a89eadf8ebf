// Benchmark of scantape-pick reading a screen recording directly, against
// the floor of decoding it and against extracting its frames first.
//
// Makes two real 720 x 576, 25 fps x264 recordings (CRF 23, 4:2:0) with the
// ffmpeg program in a temporary directory: a transfer of 107 frames, each
// held for 12 video frames with 2 torn ones between, shown once (one
// minute) and five times over (five minutes). Then, alternating the order
// from run to run, times as whole processes:
//   decode   ffmpeg -threads T -i REC -f null -
//   pick     scantape-pick -j T -o OUT/cap REC
//   grid     scantape-pick -j T --grid X,Y,W,H -o OUT/cap REC, the grid
//            given as the first run found it: no frame is searched for a
//            grid, which shows what the searches cost
//   extract  ffmpeg -i REC OUT/shot%05d.bmp, then
//            scantape-pick -j T -o OUT2/cap OUT/ (the two timed together)
// A third recording, a camera's: the screens of a transfer as a phone
// held by hand films them (1920 x 1080 H.264 at 30 fps, each screen held
// for 12 video frames with 2 torn ones between, one minute by default),
// made by the camera simulator, timed by the decode and pick routes alone
// (its frames extracted as BMPs would take gigabytes).
// The bench prints the medians, the ratios pick / decode, grid / decode and
// extract / pick, extract / decode (the most that extract / pick can be
// for a reader that decodes the recording: pick at the decode floor), and
// the peak resident memory of pick (in KiB, 1024 bytes). A scantape-pick that
// cannot read the recording is reported, and its row left out.
//
//   video_bench SCANTAPE-PICK [RUNS] [THREADS] [HANDHELD-SECONDS]
//
// HANDHELD-SECONDS (60 unless given; 0 leaves that recording out) is the
// camera's recording's length: rendering it takes about 0.15 s a frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_process.h"
#include "tests/support/camera_recording.h"
#include "tests/support/camera_simulator.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"

namespace {

namespace fs = std::filesystem;

// One minute at 25 fps: 107 screens of 12 + 2 pictures, less the 2 torn
// pictures after the last, are 1496 frames.
constexpr unsigned kTransferFrames = 107;

struct Recording {
  const char* name = "";
  unsigned repeats = 1;
  // A camera's handheld recording: timed by the decode and pick routes.
  bool camera = false;
  VideoRecording made;
  // scantape-pick read it and wrote the whole series.
  bool pick_reads = false;
  std::string pick_refusal;
  // The grid pick found, as --grid takes it; empty when it named none.
  std::string grid;
  std::vector<double> decode, pick, grid_pick, extract, extract_only;
  long rss_min = 1L << 40, rss_max = 0;
  int extract_pick_status = 0;
};

// The number of BMP files directly in |dir|: captures or extracted shots.
std::size_t entries(const std::string& dir) {
  std::error_code error;
  std::size_t count = 0;
  for (fs::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error))
    if (it->path().extension() == ".bmp") ++count;
  return count;
}

void fresh_directory(const std::string& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
}

// Runs scantape-pick on the recording once, untimed: whether it reads it
// and writes the whole series, and if not, why.
void probe_pick(const std::string& program, const std::string& where,
                const std::string& jobs, Recording& recording) {
  fresh_directory(where + "/probe");
  ChildRun run;
  run.program = program;
  run.arguments = {"-j", jobs, "-o", "probe/cap", recording.made.path};
  run.working_dir = where;
  run.timeout_seconds = 1800;
  ChildResult result;
  if (!run_child(run, result)) {
    recording.pick_refusal = "did not start";
    return;
  }
  const std::size_t written = entries(where + "/probe");
  if (result.exit_status == 0 && written == recording.made.frame_count) {
    recording.pick_reads = true;
    // "grid: 40 x 25 cells at x 39.5, y 87.6, 640.9 x 400.8 pixels in ..."
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(result.out.c_str(),
                    "grid: 40 x 25 cells at x %lf, y %lf, %lf x %lf", &x, &y,
                    &w, &h) == 4) {
      char text[96];
      std::snprintf(text, sizeof text, "%.1f,%.1f,%.1f,%.1f", x, y, w, h);
      recording.grid = text;
    }
  } else {
    std::string reason = result.err.substr(0, result.err.find('\n'));
    recording.pick_refusal =
        "exit status " + std::to_string(result.exit_status) + ", " +
        std::to_string(written) + " of " +
        std::to_string(recording.made.frame_count) + " captures written" +
        (reason.empty() ? "" : ": " + reason);
  }
  fresh_directory(where + "/probe");
}

std::string ms_text(const std::vector<double>& seconds) {
  if (seconds.empty()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", median(seconds) * 1e3);
  return text;
}

std::string ratio_text(const std::vector<double>& a,
                       const std::vector<double>& b) {
  if (a.empty() || b.empty()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", median(a) / median(b));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: video_bench SCANTAPE-PICK [RUNS] [THREADS]\n");
    return 2;
  }
  std::string program;
  if (!absolute_program(argv[1], program)) {
    std::fprintf(stderr, "no program %s\n", argv[1]);
    return 2;
  }
  const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  const int threads = std::max(1, argc > 3 ? std::atoi(argv[3]) : 6);
  const int handheld_seconds = std::max(0, argc > 4 ? std::atoi(argv[4]) : 60);
  const std::string jobs = std::to_string(threads);
  const std::string ffmpeg = ffmpeg_program();
  if (ffmpeg.empty() || !encoding_available(VideoEncoding::kX264Mp4)) {
    std::fprintf(stderr, "the ffmpeg program with x264 is not installed\n");
    return 1;
  }

  ScratchDir dir;
  std::vector<std::uint8_t> data(kTransferFrames * kFramePayload);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : data)
    b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  std::vector<Recording> recordings(handheld_seconds > 0 ? 3 : 2);
  recordings[0].name = "one-minute";
  recordings[0].repeats = 1;
  recordings[1].name = "five-minute";
  recordings[1].repeats = 5;
  if (handheld_seconds > 0) {
    recordings[2].name = "handheld";
    recordings[2].camera = true;
  }
  for (Recording& r : recordings) {
    const std::string where = dir.file(r.name);
    fs::create_directories(where);
    const auto start = std::chrono::steady_clock::now();
    if (r.camera) {
      CameraPreset preset;
      if (!find_camera_preset("phone_video_1080p", preset)) return 1;
      CameraRecordingPlan plan;
      plan.threads = threads;
      // Each screen and the torn pictures after it take 14 video frames.
      const std::size_t screens = std::max<std::size_t>(
          1, static_cast<std::size_t>(handheld_seconds) *
                 static_cast<std::size_t>(plan.fps) / (plan.hold + plan.torn));
      std::vector<std::uint8_t> camera_data(screens * kFramePayload);
      std::uint32_t state = 54321;
      for (std::uint8_t& b : camera_data)
        b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >>
                                      24);
      const CameraRecording made =
          make_camera_recording(camera_data, preset, plan, where + "/rec.mp4");
      r.made.ok = made.ok;
      r.made.error = made.error;
      r.made.path = made.path;
      r.made.frame_count = made.frame_count;
      r.made.video_frames = static_cast<std::int64_t>(made.numbers.size());
    } else {
      VideoRecordingPlan plan;
      plan.repeats = r.repeats;
      plan.threads = threads;
      r.made = make_video_recording(data, plan, where + "/rec.mp4");
    }
    if (!r.made.ok) {
      std::fprintf(stderr, "cannot make the %s recording: %s\n", r.name,
                   r.made.error.c_str());
      return 1;
    }
    std::printf(
        "%s: %lld frames, %.1f MB, made in %.1f s\n", r.name,
        static_cast<long long>(r.made.video_frames),
        static_cast<double>(fs::file_size(r.made.path)) / 1e6,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
    probe_pick(program, where, jobs, r);
    if (!r.pick_reads)
      std::printf(
          "%s: scantape-pick cannot read the recording (%s); its row "
          "is left out\n",
          r.name, r.pick_refusal.c_str());
    std::fflush(stdout);
  }

  for (int run = 0; run < runs; ++run) {
    for (Recording& r : recordings) {
      const std::string where = dir.file(r.name);
      const std::vector<std::string> decode = {ffmpeg, "-nostdin", "-threads",
                                               jobs,   "-i",       "rec.mp4",
                                               "-f",   "null",     "-"};
      const std::vector<std::string> pick = {program, "-j",      jobs,
                                             "-o",    "out/cap", "rec.mp4"};
      const std::vector<std::string> grid_pick = {
          program, "-j", jobs, "--grid", r.grid, "-o", "out3/cap", "rec.mp4"};
      const std::vector<std::string> extract = {
          ffmpeg, "-nostdin", "-i", "rec.mp4", "shots/shot%05d.bmp"};
      const std::vector<std::string> extract_pick = {
          program, "-j", jobs, "-o", "out2/cap", "shots/"};
      // Each run starts from empty directories, emptied untimed.
      for (const char* d : {"/out", "/shots", "/out2", "/out3"})
        fresh_directory(where + d);
      // Alternate the order, so that no route always runs on a warmer cache.
      const auto time_decode = [&] {
        const Sample s = run_process(decode, "", where);
        if (s.status != 0) return false;
        r.decode.push_back(s.seconds);
        return true;
      };
      const auto time_pick = [&] {
        if (!r.pick_reads) return true;
        const Sample s = run_process(pick, "", where);
        if (s.status != 0) return false;
        r.pick.push_back(s.seconds);
        r.rss_min = std::min(r.rss_min, s.max_rss_kib);
        r.rss_max = std::max(r.rss_max, s.max_rss_kib);
        return true;
      };
      const auto time_grid = [&] {
        if (!r.pick_reads || r.grid.empty() || r.camera) return true;
        const Sample s = run_process(grid_pick, "", where);
        if (s.status != 0) return false;
        r.grid_pick.push_back(s.seconds);
        return true;
      };
      const auto time_extract = [&] {
        if (r.camera) return true;
        const Sample e = run_process(extract, "", where);
        if (e.status != 0) return false;
        const Sample p = run_process(extract_pick, "", where);
        r.extract_pick_status = p.status;
        r.extract.push_back(e.seconds + p.seconds);
        r.extract_only.push_back(e.seconds);
        return true;
      };
      const bool ok =
          run % 2 == 0
              ? time_decode() && time_pick() && time_grid() && time_extract()
              : time_extract() && time_grid() && time_pick() && time_decode();
      if (!ok) {
        std::fprintf(stderr, "a run on the %s recording failed\n", r.name);
        return 1;
      }
      if (!r.camera && entries(where + "/shots") !=
                           static_cast<std::size_t>(r.made.video_frames)) {
        std::fprintf(stderr, "ffmpeg extracted %zu frames of %lld\n",
                     entries(where + "/shots"),
                     static_cast<long long>(r.made.video_frames));
        return 1;
      }
    }
  }
  for (Recording& r : recordings)
    for (const char* d : {"/out", "/shots", "/out2", "/out3"})
      fresh_directory(dir.file(r.name) + d);

  std::printf(
      "%d runs of each, alternating; wall-time medians; %d threads of %ld "
      "cores\n",
      runs, threads, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-12s %7s %10s %9s %9s %11s %10s %9s %9s %10s %9s %18s\n",
              "recording", "frames", "decode ms", "pick ms", "grid ms",
              "extract ms", "(ffmpeg)", "pick/dec", "grid/dec", "extr/pick",
              "extr/dec", "pick peak RSS KiB");
  for (const Recording& r : recordings) {
    std::string rss = "-";
    if (!r.pick.empty())
      rss = std::to_string(r.rss_min) + "-" + std::to_string(r.rss_max);
    std::printf("%-12s %7lld %10s %9s %9s %11s %10s %9s %9s %10s %9s %18s\n",
                r.name, static_cast<long long>(r.made.video_frames),
                ms_text(r.decode).c_str(), ms_text(r.pick).c_str(),
                ms_text(r.grid_pick).c_str(), ms_text(r.extract).c_str(),
                ms_text(r.extract_only).c_str(),
                ratio_text(r.pick, r.decode).c_str(),
                ratio_text(r.grid_pick, r.decode).c_str(),
                ratio_text(r.extract, r.pick).c_str(),
                ratio_text(r.extract, r.decode).c_str(), rss.c_str());
  }
  std::printf(
      "goals: pick/dec at most 1.3, extr/pick at least 5, pick peak "
      "RSS at most 65536 KiB and the same for both recordings; for the "
      "handheld one, pick/dec at most 2 and peak RSS under 131072 KiB\n");
  for (const Recording& r : recordings)
    if (r.extract_pick_status != 0)
      std::printf("%s: scantape-pick on the extracted frames exited with %d\n",
                  r.name, r.extract_pick_status);
  return 0;
}
