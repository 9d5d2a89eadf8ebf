// Benchmark of the companions' peak memory on screen recordings, against
// the bounds the manual states: 64 MiB for a 720 x 576 (PAL) recording and
// 256 MiB for a 3840 x 2160 one, whatever -j asks and however many streams
// the file holds. And on still pictures larger than any recording's frame,
// a 12 MP phone's 4032 x 3024 and the largest read, 8192 x 8192, as JPEG
// (quality 90, as stb_image_write makes it: 4:2:0) and as PNG, and the
// largest as a 24-bit BMP (201 MB, read straight into its frame), each
// showing the sender's screen scaled up whole, and the largest PNG black,
// where no grid is found and the frame is read by its own light too:
//   scantape-pick -o OUT/cap DIR      one picture, and four at -j 4
//   scantape-check PICTURE
// against a bound of the decoder's own need: twice the picture's pixels
// (its decoded picture beside what it decodes from) and the file, plus
// 32 MiB for the program.
//
// Makes real x264 recordings of a transfer with the ffmpeg program in a
// temporary directory: one minute of PAL (107 screens of 12 + 2 pictures)
// and a few seconds of 3840 x 2160, and from each a Matroska file holding
// its video stream 300 times over (ffmpeg -map, no re-encoding). Then runs,
// as whole processes, and prints the peak resident memory (getrusage of
// the child, in MiB) of
//   scantape-pick -j J -o OUT/cap REC    J = 1, 4, 16, 64, 1024
//   scantape-pick -o OUT/cap MANY.mkv    default -j, 300 streams
//   scantape-check REC, and MANY.mkv
// with the exit status and whether the bound holds.
//
//   memory_bench SCANTAPE-PICK SCANTAPE-CHECK [DIR]
//
// With DIR, the recordings are made there and kept.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/support/capture_painter.h"
#include "tests/support/child_process.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/grabber_simulator.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/video_recording.h"

namespace {

namespace fs = std::filesystem;

constexpr long kMiB = 1024;  // KiB
constexpr int kStreams = 300;

struct Subject {
  const char* name;
  int width;
  int height;
  ScreenPlacement placement;
  unsigned frames;  // of the transfer
  long bound_mib;
  std::string path;
  std::string many;
};

// Runs |arguments| in |where|; prints one row of the table.
bool measure(const std::string& where, const std::string& label,
             const std::string& program,
             const std::vector<std::string>& arguments, long bound_mib) {
  std::error_code ignored;
  fs::remove_all(where + "/out", ignored);
  fs::create_directories(where + "/out");
  ChildRun run;
  run.program = program;
  run.arguments = arguments;
  run.working_dir = where;
  run.timeout_seconds = 1800;
  ChildResult result;
  if (!run_child(run, result)) {
    std::fprintf(stderr, "%s did not start\n", program.c_str());
    return false;
  }
  const double mib = static_cast<double>(result.max_rss_kib) / kMiB;
  std::printf("%-34s %9.1f %9ld %6s %6d\n", label.c_str(), mib, bound_mib,
              result.max_rss_kib <= bound_mib * kMiB ? "yes" : "NO",
              result.exit_status);
  std::fflush(stdout);
  return true;
}

// A still picture measured: the sender's screen scaled up by |scale| at
// |left|, |top| of a |width| x |height| picture.
struct Still {
  const char* name;
  int width;
  int height;
  int scale;
  int left;
  int top;
  bool jpeg;
  // A 24-bit BMP instead, read straight into its frame.
  bool bmp = false;
  // Black, no grid: read by the frame's own light too.
  bool blank = false;
};

// Makes the still pictures in |dir| and measures pick and check on each.
bool measure_stills(const std::string& dir, const std::string& pick,
                    const std::string& check) {
  const Still stills[] = {
      {"4032x3024 JPEG", 4032, 3024, 12, 96, 312, true},
      {"4032x3024 PNG", 4032, 3024, 12, 96, 312, false},
      {"8192x8192 JPEG", 8192, 8192, 25, 96, 1596, true},
      {"8192x8192 PNG", 8192, 8192, 25, 96, 1596, false},
      {"8192x8192 BMP", 8192, 8192, 25, 96, 1596, false, true},
      {"8192x8192 PNG, no grid", 8192, 8192, 25, 96, 1596, false, false, true},
  };
  std::vector<std::uint8_t> payload(kFramePayload);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(i * 41 + 7);
  for (const Still& still : stills) {
    const std::string kind = still.jpeg ? "jpeg" : still.bmp ? "bmp" : "png";
    const std::string where = dir + "/" + std::to_string(still.width) + "x" +
                              std::to_string(still.height) + "-" + kind +
                              (still.blank ? "-blank" : "");
    const std::string extension = still.jpeg  ? ".jpg"
                                  : still.bmp ? ".bmp"
                                              : ".png";
    fs::create_directories(where + "/one");
    fs::create_directories(where + "/four");
    std::uint64_t file_bytes = 0;
    for (int n = 1; n <= 4; ++n) {
      SimulatedFrame frame = render_screen(
          frame_screen(payload.data(), static_cast<std::uint8_t>(n)),
          still.width, still.height,
          {static_cast<double>(still.left), static_cast<double>(still.top),
           static_cast<double>(kSenderWidth * still.scale),
           static_cast<double>(kSenderHeight * still.scale)},
          Resampling::kNearest);
      if (still.blank) std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
      const std::vector<std::uint8_t> bytes = still.jpeg ? jpeg_file(frame, 90)
                                              : still.bmp
                                                  ? bmp_file(frame, BmpStyle{})
                                                  : png_file(frame);
      const std::string name = "s" + std::to_string(n) + extension;
      if (bytes.empty() || !write_file(where + "/four/" + name, bytes) ||
          (n == 1 && !write_file(where + "/one/" + name, bytes))) {
        std::fprintf(stderr, "cannot write the %s pictures\n", still.name);
        return false;
      }
      file_bytes = std::max<std::uint64_t>(file_bytes, bytes.size());
    }
    const std::uint64_t pixels = std::uint64_t{3} *
                                 static_cast<std::uint64_t>(still.width) *
                                 static_cast<std::uint64_t>(still.height);
    const long bound = static_cast<long>((2 * pixels + file_bytes) >> 20) + 32;
    std::printf("%s: %.1f MB a file\n", still.name,
                static_cast<double>(file_bytes) / 1e6);
    const std::string label = still.name;
    if (!measure(where, label + " pick", pick, {"-o", "out/cap", "one"},
                 bound) ||
        !measure(where, label + " pick 4, -j 4", pick,
                 {"-j", "4", "-o", "out/cap", "four"}, bound) ||
        !measure(where, label + " check", check, {"one/s1" + extension}, bound))
      return false;
  }
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: memory_bench SCANTAPE-PICK SCANTAPE-CHECK [DIR]\n");
    return 2;
  }
  std::string pick;
  std::string check;
  if (!absolute_program(argv[1], pick) || !absolute_program(argv[2], check)) {
    std::fprintf(stderr, "no program %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  ScratchDir scratch;
  const std::string dir = argc == 4 ? argv[3] : scratch.path();
  std::printf("%-34s %9s %9s %6s %6s\n", "run", "peak MiB", "bound", "holds",
              "exit");
  if (!measure_stills(dir, pick, check)) return 1;
  if (ffmpeg_program().empty() ||
      !encoding_available(VideoEncoding::kX264Mp4)) {
    std::fprintf(stderr, "the ffmpeg program with x264 is not installed\n");
    return 1;
  }
  std::vector<Subject> subjects = {
      {"720x576", 720, 576, {40, 88, 640, 400}, 107, 64, "", ""},
      {"3840x2160", 3840, 2160, {320, 80, 3200, 2000}, 8, 256, "", ""},
  };
  for (Subject& s : subjects) {
    std::vector<std::uint8_t> data(s.frames * kFramePayload);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : data)
      b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >>
                                    24);
    VideoRecordingPlan plan;
    plan.width = s.width;
    plan.height = s.height;
    plan.placement = s.placement;
    const std::string where = dir + "/" + s.name;
    fs::create_directories(where);
    s.path = where + "/rec.mp4";
    const VideoRecording made = make_video_recording(data, plan, s.path);
    if (!made.ok) {
      std::fprintf(stderr, "cannot make the %s recording: %s\n", s.name,
                   made.error.c_str());
      return 1;
    }
    std::vector<std::string> arguments = {"-i", "rec.mp4"};
    for (int i = 0; i < kStreams; ++i) {
      arguments.push_back("-map");
      arguments.push_back("0:v");
    }
    arguments.insert(arguments.end(), {"-c", "copy", "many.mkv"});
    std::string error;
    if (!run_ffmpeg(where, arguments, error)) {
      std::fprintf(stderr, "cannot make the %d-stream file: %s\n", kStreams,
                   error.c_str());
      return 1;
    }
    s.many = where + "/many.mkv";
    std::error_code size_error;
    std::printf("%s: %lld frames, %.1f MB; %d streams %.1f MB\n", s.name,
                static_cast<long long>(made.video_frames),
                static_cast<double>(fs::file_size(s.path, size_error)) / 1e6,
                kStreams,
                static_cast<double>(fs::file_size(s.many, size_error)) / 1e6);
  }
  std::printf("\n%-34s %9s %9s %6s %6s\n", "run", "peak MiB", "bound", "holds",
              "exit");
  for (const Subject& s : subjects) {
    const std::string where = dir + "/" + s.name;
    for (const char* jobs : {"1", "4", "16", "64", "1024"})
      if (!measure(where, std::string(s.name) + " pick -j " + jobs, pick,
                   {"-j", jobs, "-o", "out/cap", "rec.mp4"}, s.bound_mib))
        return 1;
    if (!measure(where,
                 std::string(s.name) + " pick " + std::to_string(kStreams) +
                     " streams",
                 pick, {"-o", "out/cap", "many.mkv"}, s.bound_mib) ||
        !measure(where, std::string(s.name) + " check", check, {"rec.mp4"},
                 s.bound_mib) ||
        !measure(where,
                 std::string(s.name) + " check " + std::to_string(kStreams) +
                     " streams",
                 check, {"many.mkv"}, s.bound_mib))
      return 1;
  }
  return 0;
}
