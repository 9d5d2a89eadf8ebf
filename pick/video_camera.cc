#include "pick/video_camera.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "capture/camera_search.h"
#include "capture/capture_file.h"

namespace {

// Whether the cell area at |search|'s map is an upright rectangle, to
// within kAxisAlignedCells at each corner, seen through no lens.
bool axis_aligned_screen(const CameraSearch& search) {
  const auto& c = search.corners;  // top left, top right, bottom right, left
  const double cell_x = (c[1].x - c[0].x) / kGridColumns;
  const double cell_y = (c[3].y - c[0].y) / kGridRows;
  if (!(cell_x > 0 && cell_y > 0) || std::abs(search.map.k1) > kNoLens)
    return false;
  return std::abs(c[0].y - c[1].y) <= kAxisAlignedCells * cell_y &&
         std::abs(c[3].y - c[2].y) <= kAxisAlignedCells * cell_y &&
         std::abs(c[0].x - c[3].x) <= kAxisAlignedCells * cell_x &&
         std::abs(c[1].x - c[2].x) <= kAxisAlignedCells * cell_x;
}

}  // namespace

bool camera_try_due(std::size_t early) {
  return early >= 1 && (early - 1) % kCameraEveryFrames == 0;
}

bool shows_camera_screen(const FrameView& picture, CellRule& rule) {
  CameraSearch search;
  search_camera(picture, 0, search);
  if (!search.found || search.frame == 0 || axis_aligned_screen(search))
    return false;
  rule = search.cells.rule == CellRule::kFixed ? CellRule::kCamera
                                               : CellRule::kCameraClasses;
  return true;
}

void judge_camera_frame(VideoJudging& judging, const FrameInFlight& item,
                        JudgingBuffers& b) {
  const std::int64_t ms = item.frame.time_ms;
  CameraSearch& search = b.camera;
  search = CameraSearch{};
  bool counts = false;
  if (whole_part(judging, item, FramePart::kWhole, b)) {
    const FrameView view = b.picture.view();
    if (b.followed_map) {
      bool followed = false;
      follow_camera(view, b.last_map, 0, search, followed);
    } else {
      search_camera(view, 0, search);
    }
    counts = search.found && search.frame != 0;
  }
  if (counts) {
    b.last_map = search.map;
    b.followed_map = true;
  }
  const bool painted = counts && search.cells.rule != CellRule::kFixed;
  const std::uint8_t frame = counts ? search.frame : 0;
  const Payload& payload = search.cells.judgement.payload;
  bool keep = false;
  {
    std::lock_guard<std::mutex> lock(judging.mutex);
    count_shot(*judging.pile, frame_verdict(frame), payload, item.shot);
    note_shot(judging, item.shot, ms, 0, false, counts);
    if (item.has_fields) note_shot(judging, item.shot + 1, ms, 2, true, false);
    if (!counts) return;
    if (painted) judging.painted = true;
    keep = wants_capture(*judging.kept, judging.pile->tally, frame, payload,
                         item.shot);
    if (judging.from.shot == kNoShot || item.shot < judging.from.shot)
      judging.from = {item.shot, ms, 0};
    if (judging.last_counted == kNoShot || item.shot > judging.last_counted)
      judging.last_counted = item.shot;
  }
  if (!keep) return;
  std::lock_guard<std::mutex> making(judging.capture_mutex);
  std::vector<std::uint8_t>& bytes = judging.capture_bytes;
  write_capture_header(bytes);
  // Painted only where scantape's rule cannot read the pixels: a frame it
  // reads at the map is rectified through it, never repainted.
  if (painted)
    paint_classed_capture(search.cells.judgement, capture_file_pixels(bytes));
  else
    rectify_camera_frame(b.picture.view(), search.map,
                         capture_file_pixels(bytes));
  std::lock_guard<std::mutex> lock(judging.mutex);
  if (wants_capture(*judging.kept, judging.pile->tally, frame, payload,
                    item.shot))
    keep_capture(*judging.kept, judging.pile->tally, frame, payload, item.shot,
                 std::move(bytes), painted);
}
