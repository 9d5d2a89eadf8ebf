#include "pick/video_frame_judge.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "pick/video_camera.h"
#include "pick/video_stretches.h"

namespace {

// Judges |part| of |item| as shot |shot| and counts it: only the rows
// judging reads are converted, the whole picture only when its capture is
// kept or it does not decode at the settled grid and is judged elsewhere.
// True when it counts; |shows| as judge_elsewhere() sets it.
bool judge_picture(VideoJudging& judging, const FrameInFlight& item,
                   FramePart part, std::uint32_t shot, JudgingBuffers& b,
                   bool& shows) {
  if (!judging.found) return false;
  ShotBuffers& shot_buffers = b.buffers.shot;
  // A frame of another size than the first is converted whole.
  bool whole = item.frame.height != judging.height;
  const bool converted =
      whole ? whole_part(judging, item, part, b)
            : convert_decoded_rows(*judging.reader, *b.converter, item.frame,
                                   part, judging.rows, b.picture);
  if (!converted) return false;
  GridGeometry at = judging.geometry;
  std::int32_t stretch = -1;
  std::uint8_t frame =
      frame_at(b.picture, at, shot_buffers.cells, shot_buffers.judgement);
  // A field is judged elsewhere only at the later stretches' grids: when
  // there are none, it is not converted whole for nothing. Nor is a
  // picture whose control block reads at the settled grid exactly as that
  // of a frame counted there: the grid is where the cells are, and the
  // screen was caught while redrawn (its last row, the control block, is
  // redrawn last).
  bool may_search = part == FramePart::kWhole;
  bool elsewhere = frame == 0 && judging.check_split;
  if (elsewhere) {
    std::lock_guard<std::mutex> lock(judging.mutex);
    if (may_search && tallied_control_block(judging.pile->tally,
                                            shot_buffers.judgement.control))
      may_search = false;
    elsewhere = may_search || !judging.stretches.empty();
  }
  if (elsewhere) {
    if (!whole && !whole_part(judging, item, part, b)) return false;
    whole = true;
    frame = judge_elsewhere(judging, b, may_search, at, stretch, shows);
  }
  if (frame == 0) return false;
  const Payload& payload = shot_buffers.judgement.payload;
  bool keep = false;
  {
    std::lock_guard<std::mutex> lock(judging.mutex);
    count_shot(*judging.pile, frame_verdict(frame), payload, shot);
    keep =
        wants_capture(*judging.kept, judging.pile->tally, frame, payload, shot);
    ShotPlace& from =
        stretch < 0 ? judging.from
                    : judging.stretches[static_cast<std::size_t>(stretch)].from;
    if (from.shot == kNoShot || shot < from.shot)
      from = {shot, item.frame.time_ms,
              static_cast<std::uint8_t>(part == FramePart::kWhole      ? 0
                                        : part == FramePart::kTopField ? 1
                                                                       : 2)};
    if (judging.last_counted == kNoShot || shot > judging.last_counted)
      judging.last_counted = shot;
  }
  if (keep && (whole || whole_part(judging, item, part, b))) {
    std::lock_guard<std::mutex> making(judging.capture_mutex);
    rectified_capture(b.picture.view(), at, judging.capture_bytes);
    std::lock_guard<std::mutex> lock(judging.mutex);
    if (wants_capture(*judging.kept, judging.pile->tally, frame, payload, shot))
      keep_capture(*judging.kept, judging.pile->tally, frame, payload, shot,
                   std::move(judging.capture_bytes));
  }
  return true;
}

}  // namespace

void judge_in_flight(VideoJudging& judging, const FrameInFlight& item,
                     JudgingBuffers& b) {
  if (judging.camera) {
    judge_camera_frame(judging, item, b);
    return;
  }
  const std::int64_t ms = item.frame.time_ms;
  bool shows = false;
  if (judge_picture(judging, item, FramePart::kWhole, item.shot, b, shows)) {
    std::lock_guard<std::mutex> lock(judging.mutex);
    note_shot(judging, item.shot, ms, 0, false, true);
    if (item.has_fields) note_shot(judging, item.shot + 1, ms, 2, true, false);
    return;
  }
  if (!item.has_fields) {
    std::lock_guard<std::mutex> lock(judging.mutex);
    count_shot(*judging.pile, frame_verdict(0), {}, item.shot);
    note_shot(judging, item.shot, ms, 0, false, false);
    if (shows) note_showing(judging, item.shot, ms, 0);
    return;
  }
  // The fields of a frame the stream does not say is interlaced are
  // converted by the shared converter, lent to this thread meanwhile.
  std::unique_lock<std::mutex> shared(judging.unflagged_mutex, std::defer_lock);
  VideoConverterHandle own;
  if (!item.flagged) {
    shared.lock();
    if (!judging.unflagged) judging.unflagged = new_video_converter();
    own = std::move(b.converter);
    b.converter = std::move(judging.unflagged);
  }
  const FramePart parts[2] = {FramePart::kTopField, FramePart::kBottomField};
  for (std::uint8_t f = 0; f < 2; ++f) {
    const std::uint32_t shot = item.shot + f;
    bool field_shows = false;  // Fields are not searched.
    const bool counts =
        judge_picture(judging, item, parts[f], shot, b, field_shows);
    const auto field = static_cast<std::uint8_t>(f + 1);
    std::lock_guard<std::mutex> lock(judging.mutex);
    if (!counts) count_shot(*judging.pile, frame_verdict(0), {}, shot);
    note_shot(judging, shot, ms, field, false, counts);
    if (counts) shows = false;
  }
  if (!item.flagged) {
    judging.unflagged = std::move(b.converter);
    b.converter = std::move(own);
  }
  if (shows) {
    std::lock_guard<std::mutex> lock(judging.mutex);
    note_showing(judging, item.shot, ms, 0);
  }
}
