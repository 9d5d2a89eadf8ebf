/*
 * Tells whether a picture shows a camera's screen, and judges such a recording frame by frame. A
 * frame is converted and decoded in the thread's own buffers, then counted and noted under the
 * shared mutex. Only a frame whose capture is wanted goes on to have its pixels made, outside that
 * mutex, and is handed over under it again.
 */
#include "pick/video_camera.h"

#include <mutex>
#include <utility>

#include "capture/camera_search.h"
#include "capture/capture_file.h"

// |rule| is left untouched when the result is false.
bool camera_screen_rule(const FrameView& picture, CellRule& rule) {
  CameraSearch search;
  if (!shows_camera_screen(picture, search)) return false;
  rule = search.cells.rule == CellRule::kFixed ? CellRule::kCamera
                                               : CellRule::kCameraClasses;
  return true;
}

void judge_camera_frame(VideoJudging& judging, const FrameInFlight& item,
                        JudgingBuffers& b) {
  const std::int64_t ms = item.frame.time_ms;
  CameraSearch& search = b.camera;
  // The buffer outlives the frame: if whole_part() fails, the search below is skipped, and the
  // previous frame's result would otherwise be read as this one's.
  search = CameraSearch{};
  const bool counts = whole_part(judging, item, FramePart::kWhole, b) &&
                      judge_camera_frame_at(b.picture.view(), b.last_map,
                                            b.followed_map, search);
  const bool painted = counts && search.cells.rule != CellRule::kFixed;
  const std::uint8_t frame = counts ? search.frame : 0;
  const Payload& payload = search.cells.judgement.payload;
  bool keep = false;
  {
    std::lock_guard<std::mutex> lock(judging.mutex);
    count_shot(*judging.pile, frame_verdict(frame), payload, item.shot);
    note_shot(judging, item.shot, ms, 0, false, counts);
    if (item.has_fields) note_shot(judging, item.shot + 1, ms, 2, true, false);
    if (!counts) {
      // Shown but decoding at no map: after the last frame counted, a
      // frame that may be lost.
      if (search.shows_screen) note_showing(judging, item.shot, ms, 0);
      return;
    }
    if (painted) judging.painted = true;
    keep = wants_capture(*judging.kept, judging.pile->tally, frame, payload,
                         item.shot);
    // Shots can arrive out of order: if 8 is counted before 4, |from| moves back to 4 while
    // last_counted stays 8.
    if (judging.from.shot == kNoShot || item.shot < judging.from.shot)
      judging.from = {item.shot, ms, 0};
    if (judging.last_counted == kNoShot || item.shot > judging.last_counted)
      judging.last_counted = item.shot;
  }
  if (!keep) return;
  // Taken only after judging.mutex is released, and always before it is taken again; the reverse
  // order could deadlock.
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
  // Asked again because other threads may have changed the tally or the kept captures while the
  // pixels were made.
  std::lock_guard<std::mutex> lock(judging.mutex);
  if (wants_capture(*judging.kept, judging.pile->tally, frame, payload,
                    item.shot))
    keep_capture(*judging.kept, judging.pile->tally, frame, payload, item.shot,
                 std::move(bytes), painted);
}
