#include "check/check_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture_file.h"
#include "check/capture_report.h"
#include "check/frame_grid.h"
#include "check/overlay.h"
#include "check/picture_budget.h"
#include "check/video_check.h"
#include "companion/recording_name.h"
#include "companion/shown_name.h"
#include "companion/whole_file.h"
#include "media/cpu_count.h"
#include "media/frame.h"

namespace {

// Captures are judged on up to this many threads; each holds one picture.
constexpr unsigned kMaxWorkers = 8;

// Why no rectified capture is written: a frame is rectified only where it
// decodes.
constexpr const char* kNoneFoundThatDecodes =
    "  rectified: none, no grid was found that decodes\n";
constexpr const char* kNoneAtTheGridGiven =
    "  rectified: none, it does not decode at the grid given\n";

// The overlays and rectified captures that could not be written.
struct FailedWrites {
  std::size_t overlays = 0;
  std::size_t rectified = 0;
};

// The lines that count the failed writes, after a summary, on |out|; none
// when every file was written.
void print_failed_writes(const FailedWrites& failed, std::FILE* out) {
  if (failed.overlays != 0)
    std::fprintf(out, "%zu %s\n", failed.overlays,
                 failed.overlays == 1 ? "overlay could not be written"
                                      : "overlays could not be written");
  if (failed.rectified != 0)
    std::fprintf(out, "%zu %s\n", failed.rectified,
                 failed.rectified == 1
                     ? "rectified capture could not be written"
                     : "rectified captures could not be written");
}

// What one capture's check left for printing, in order.
struct Finished {
  std::string report;
  std::string error;  // for standard error
  bool decodes = false;
  bool ok = true;  // nothing failed but the capture's decoding
  bool overlay_failed = false;
  bool rectified_failed = false;
  bool done = false;
};

struct Shared {
  const CheckCommand* command = nullptr;
  // The captures' names: an overlay never replaces one of them.
  std::vector<std::string> operands;
  std::atomic<std::size_t> next{0};
  std::vector<Finished> finished;
  std::mutex mutex;
  std::condition_variable ready;
  PictureBudget budget{kPictureBudgetBytes};
};

// Writes |capture|'s rectified capture, when asked, and says so.
void write_rectified(const CaptureToCheck& capture, const CaptureCheck& check,
                     const FrameView& frame, Shared& shared, Finished& result) {
  if (capture.rectified.empty()) return;
  const FrameGrid& grid = check.grid;
  const bool decodes_here =
      grid.looked ? grid.found && !grid.ambiguous && grid.frame != 0
                  : decoded_frame(check) != 0;
  if (!decodes_here) {
    result.report += grid.given ? kNoneAtTheGridGiven : kNoneFoundThatDecodes;
    return;
  }
  const GridGeometry geometry = grid.looked ? grid.geometry : GridGeometry{};
  std::vector<std::uint8_t> pixels(kCapturePixelDataBytes);
  const std::span<std::uint8_t, kCapturePixelDataBytes> capture_span(
      pixels.data(), kCapturePixelDataBytes);
  // Pixels that cannot pass scantape's rule are never copied: the capture
  // is painted from the cells as classed.
  const bool painted = grid.looked && painted_rule(grid.rule);
  if (painted)
    paint_classed_capture(grid.judgement, capture_span);
  else if (grid.looked && grid.camera)
    rectify_camera_frame(frame, grid.camera_map, capture_span);
  else
    rectify_frame(frame, geometry, capture_span);
  std::string error;
  if (write_whole_file(capture.rectified, capture_file(pixels.data()),
                       shared.operands, error)) {
    result.report += "  rectified: " + shown_name(capture.rectified) +
                     (painted ? ", painted from classified cells" : "") + "\n";
    return;
  }
  result.report += "  rectified: " + shown_name(capture.rectified) +
                   " not written: " + error + "\n";
  result.error += "scantape-check: cannot write " +
                  shown_name(capture.rectified) + ": " + error + "\n";
  result.ok = false;
  result.rectified_failed = true;
}

void check_one(Shared& shared, std::size_t index, std::uint8_t* pixels) {
  const CaptureToCheck& capture = shared.command->captures[index];
  const int overlay_scale = capture.overlay.empty() ? 0 : kOverlayScale;
  const std::size_t cost = picture_cost(capture.name, overlay_scale);
  take_budget(shared.budget, cost);
  CaptureCheck check;
  Frame frame;
  check_capture(capture.name, capture.expected_frame, pixels, check,
                shared.command->grid_given ? &shared.command->grid : nullptr,
                &frame);
  Finished result;
  result.report = capture_report(check);
  result.decodes = decoded_frame(check) != 0;
  // The picture as read: scantape's capture, or the frame of any size.
  const bool own_frame = !check.read.accepted() && check.grid.read;
  const FrameView view = own_frame ? frame.view() : capture_view(pixels);
  // Before the overlay, which may be drawn into the frame itself.
  if (check.read.accepted() || own_frame)
    write_rectified(capture, check, view, shared, result);
  else if (!capture.rectified.empty())
    result.report += "  rectified: none, the picture could not be read\n";
  if (!capture.overlay.empty()) {
    std::string error;
    bool written = false;
    if (!check.read.accepted() && !own_frame) {
      result.report += "  overlay: none, the picture could not be read\n";
    } else {
      // The cells where the grid was found, else where the search came
      // nearest; a capture scantape reads keeps its grid at rest.
      const FrameGrid& g = check.grid;
      GridGeometry geometry;
      FrameJudgement judgement = check.judgement;
      // A capture scantape reads keeps the grid at rest when a whole-pixel
      // move is what it needs, as the alignment lines tell.
      if (g.looked &&
          (own_frame || g.given || (g.found && !check.best_verified))) {
        geometry = g.found ? g.geometry : g.nearest;
        judgement = g.judgement;
        if (!g.found) {
          judgement = FrameJudgement{};
          judge_at(view, geometry, judgement);
        }
      }
      // A camera's picture is marked where its map puts the cells, its
      // lattice drawn; a frame shown at its own size is drawn on in place.
      const CameraMap map =
          g.looked && g.camera
              ? g.camera_map
              : camera_map_of(geometry, view.width, view.height);
      written =
          own_frame && frame_overlay_scale(frame.width) == 1
              ? write_frame_overlay_in_place(capture.overlay, frame, map,
                                             judgement, error, shared.operands)
              : write_frame_overlay(capture.overlay, view, map, judgement,
                                    error, shared.operands);
      if (written)
        result.report += "  overlay: " + shown_name(capture.overlay) + "\n";
      else {
        result.report += "  overlay: " + shown_name(capture.overlay) +
                         " not written: " + error + "\n";
        result.error += "scantape-check: cannot write " +
                        shown_name(capture.overlay) + ": " + error + "\n";
        result.ok = false;
        result.overlay_failed = true;
      }
    }
  }
  // The frame goes before the budget is given back.
  std::vector<std::uint8_t>().swap(frame.bgr);
  give_budget(shared.budget, cost);
  result.done = true;
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.finished[index] = std::move(result);
  shared.ready.notify_all();
}

// Writes the overlay and the rectified picture of one frame or field of a
// recording, when asked, saying so in |report| and counting in |failed|
// each that is not written.
void write_video_outputs(const CheckCommand& command,
                         const std::vector<std::string>& keep,
                         const VideoPictureCheck& check, std::string& report,
                         std::string& errors, FailedWrites& failed) {
  const auto written = [&](const char* what, const std::string& path, bool done,
                           const std::string& error, std::size_t& count) {
    if (done) {
      report += std::string("  ") + what + ": " + shown_name(path) + "\n";
      return;
    }
    report += std::string("  ") + what + ": " + shown_name(path) +
              " not written: " + error + "\n";
    errors += "scantape-check: cannot write " + shown_name(path) + ": " +
              error + "\n";
    ++count;
  };
  const FrameView view = check.picture->view();
  if (!command.rectify_dir.empty()) {
    // Only a picture that decodes at its grid, as for a capture.
    if ((!check.has_geometry && !check.camera) || check.frame == 0) {
      report += check.given ? kNoneAtTheGridGiven : kNoneFoundThatDecodes;
    } else {
      const std::string path = video_output_path(
          command.rectify_dir, check.video, check.time_ms, check.part, ".bmp");
      std::vector<std::uint8_t> pixels(kCapturePixelDataBytes);
      const std::span<std::uint8_t, kCapturePixelDataBytes> span(
          pixels.data(), kCapturePixelDataBytes);
      // A camera's picture is cut through its map, or painted from its
      // classified cells where scantape's rule reads none.
      const bool painted =
          check.camera && check.camera_rule != CellRule::kFixed;
      if (painted)
        paint_classed_capture(check.judgement, span);
      else if (check.camera)
        rectify_camera_frame(view, check.camera_map, span);
      else
        rectify_frame(view, check.geometry, span);
      std::string error;
      const bool done =
          write_whole_file(path, capture_file(pixels.data()), keep, error);
      written("rectified", path, done, error, failed.rectified);
      if (done && painted) {
        report.pop_back();
        report += ", painted from classified cells\n";
      }
    }
  }
  if (!command.overlay_dir.empty()) {
    const std::string path = video_output_path(
        command.overlay_dir, check.video, check.time_ms, check.part, ".png");
    std::string error;
    const bool done = check.camera
                          ? write_frame_overlay(path, view, check.camera_map,
                                                check.judgement, error, keep)
                          : write_frame_overlay(path, view, check.geometry,
                                                check.judgement, error, keep);
    written("overlay", path, done, error, failed.overlays);
  }
}

// Checks the recordings |videos| in order, printing each picture's report,
// the summary and the count of files not written on |out|, faults on
// |err|; the exit status of
// check_videos, or 1 when an overlay or rectified picture could not be
// written.
int check_recordings(const CheckCommand& command,
                     const std::vector<std::string>& videos,
                     const std::vector<std::string>& keep, std::FILE* out,
                     std::FILE* err) {
  FailedWrites failed;
  VideoCheckOutput output;
  output.picture = [&](const VideoPictureCheck& check) {
    std::string report = video_picture_report(check);
    std::string errors;
    write_video_outputs(command, keep, check, report, errors, failed);
    if (!command.brief) std::fwrite(report.data(), 1, report.size(), out);
    if (!errors.empty()) {
      std::fflush(out);
      std::fwrite(errors.data(), 1, errors.size(), err);
    }
  };
  output.out = [out](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
  };
  output.err = [out, err](const std::string& text) {
    std::fflush(out);
    std::fwrite(text.data(), 1, text.size(), err);
  };
  // The grid given is judged alone, in every picture as in a capture.
  const GridGeometry given = rectangle_geometry(command.grid);
  output.brief = command.brief;
  const int status = check_videos(videos, command.range, output,
                                  command.grid_given ? &given : nullptr);
  print_failed_writes(failed, out);
  return failed.overlays == 0 && failed.rectified == 0 ? status : 1;
}

void work(Shared& shared) {
  // On the heap: 921600 bytes would overflow small stacks.
  std::unique_ptr<std::uint8_t[]> pixels(
      new (std::nothrow) std::uint8_t[kCapturePixelDataBytes]);
  for (;;) {
    const std::size_t index = shared.next.fetch_add(1);
    if (index >= shared.finished.size()) return;
    if (!pixels) {
      Finished result;
      result.error = "scantape-check: not enough memory to read " +
                     shown_name(shared.command->captures[index].name) + "\n";
      result.ok = false;
      result.done = true;
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.finished[index] = std::move(result);
      shared.ready.notify_all();
      continue;
    }
    check_one(shared, index, pixels.get());
  }
}

}  // namespace

int run_check(CheckCommand command, std::FILE* out, std::FILE* err) {
  // Recordings are checked after the captures; every operand is kept from
  // being overwritten.
  std::vector<std::string> keep;
  for (const CaptureToCheck& capture : command.captures)
    keep.push_back(capture.name);
  std::vector<std::string> videos;
  {
    std::vector<CaptureToCheck> captures;
    std::vector<std::string> stems;
    for (CaptureToCheck& capture : command.captures) {
      if (capture.expected_frame != 0 || !is_recording(capture.name)) {
        captures.push_back(std::move(capture));
        continue;
      }
      // Two recordings of one NAME would share their pictures' names.
      const std::string stem =
          video_output_path("", capture.name, 0, FramePart::kWhole, "");
      const auto same = std::find(stems.begin(), stems.end(), stem);
      if ((!command.overlay_dir.empty() || !command.rectify_dir.empty()) &&
          same != stems.end()) {
        std::fprintf(
            err,
            "scantape-check: %s and %s would share the pictures "
            "%s...\n%sTry 'scantape-check --help'\n",
            shown_name(capture.name).c_str(),
            shown_name(videos[static_cast<std::size_t>(same - stems.begin())])
                .c_str(),
            shown_name(stem).c_str(), usage_text().c_str());
        return 2;
      }
      stems.push_back(stem);
      videos.push_back(capture.name);
    }
    command.captures = std::move(captures);
  }

  for (const std::string& dir : {command.overlay_dir, command.rectify_dir}) {
    if (dir.empty()) continue;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
      std::fprintf(err, "scantape-check: cannot create %s: %s\n",
                   shown_name(dir).c_str(), error.message().c_str());
      return 1;
    }
  }

  Shared shared;
  shared.command = &command;
  shared.finished.resize(command.captures.size());
  for (const CaptureToCheck& capture : command.captures)
    shared.operands.push_back(capture.name);
  shared.operands.insert(shared.operands.end(), videos.begin(), videos.end());
  const unsigned cores = usable_cpu_count();
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(
      {std::size_t{cores}, std::size_t{kMaxWorkers}, command.captures.size()}));
  std::vector<std::thread> threads;
  // The main thread prints in order; with a single worker it checks too.
  if (workers <= 1)
    work(shared);
  else
    for (unsigned i = 0; i < workers; ++i)
      threads.emplace_back([&shared] { work(shared); });

  std::size_t decoding = 0;
  FailedWrites failed;
  bool all_ok = true;
  for (std::size_t i = 0; i < command.captures.size(); ++i) {
    Finished result;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.ready.wait(lock, [&] { return shared.finished[i].done; });
      result = std::move(shared.finished[i]);
    }
    // Brief: only the captures that fail.
    if (!command.brief || !result.decodes || !result.ok)
      std::fwrite(result.report.data(), 1, result.report.size(), out);
    if (!result.error.empty()) {
      std::fflush(out);
      std::fwrite(result.error.data(), 1, result.error.size(), err);
    }
    if (result.decodes) ++decoding;
    if (!result.ok) all_ok = false;
    if (result.overlay_failed) ++failed.overlays;
    if (result.rectified_failed) ++failed.rectified;
  }
  for (std::thread& t : threads) t.join();

  const std::size_t total = command.captures.size();
  if (total != 0)
    std::fprintf(out, "%zu of %zu %s\n", decoding, total,
                 total == 1 ? "capture decodes" : "captures decode");
  print_failed_writes(failed, out);
  const int video_status =
      videos.empty() ? 0 : check_recordings(command, videos, keep, out, err);
  if (std::fflush(out) != 0) return 1;
  return decoding == total && all_ok && video_status == 0 ? 0 : 1;
}
