#include "check/video_check.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "capture/camera_cells.h"
#include "capture/camera_frames.h"
#include "capture/grid_stretch.h"
#include "check/capture_report.h"
#include "check/frame_grid.h"
#include "companion/grid_text.h"
#include "companion/recording_name.h"
#include "companion/shown_name.h"
#include "media/image_file.h"
#include "media/shot_time.h"
#include "media/video_file.h"

namespace {

// The recording's geometry is settled on this many of its first frames or
// fields whose search finds a grid; until then each picture is searched.
constexpr std::size_t kSettlingPictures = 3;

// The geometry a recording's pictures are judged at, once settled, and the
// searches it is settled on. Pictures that do not decode at it but whose
// search finds a grid of their own (starts_stretch()) start a stretch,
// settled the same way on its first pictures; each stretch is named by its
// first picture, in |lines| for the report, once there are two.
struct Settling {
  std::vector<GridSearch> searches;
  bool settled = false;
  GridGeometry geometry;
  // The geometry was given: it is never searched for nor left.
  bool given = false;
  std::string from;
  // The next stretch while it is settled, and its first picture.
  std::vector<GridSearch> moving;
  std::string moving_from;
  bool stretched = false;
  std::string lines;
  // A camera's recording: no picture showed an axis-aligned grid, but one
  // showed a camera's screen. Each picture is judged at a map of its own,
  // followed from |last_map|, the last decoded picture's.
  bool camera = false;
  CameraMap last_map;
  bool has_last_map = false;
  // Pictures whose search found no grid while nothing is settled.
  std::size_t failing = 0;
};

// Notes in |check| where |search| decodes, at a camera map.
void take_camera_search(const CameraSearch& search, VideoPictureCheck& check) {
  check.frame = search.frame;
  check.judged = true;
  check.judgement = search.cells.judgement;
  check.camera_map = search.map;
  check.camera_corners = search.corners;
  check.camera_rule = search.cells.rule;
}

// Judges |check|'s picture of a camera's recording at a map followed from
// the last one decoded. Fields are not judged: a camera's frames are
// progressive.
void judge_camera_picture(const FrameView& view, Settling& settling,
                          VideoPictureCheck& check) {
  check.camera = true;
  // Where the screen was last seen, for an overlay of a picture that does
  // not decode.
  if (settling.has_last_map) check.camera_map = settling.last_map;
  if (check.part != FramePart::kWhole) return;
  CameraSearch search;
  if (judge_camera_frame_at(view, settling.last_map, settling.has_last_map,
                            search)) {
    take_camera_search(search, check);
    return;
  }
  // Its overlay marks the cells as they read at that map, the lattice it
  // draws: a screen caught while redrawn reads its cells valid there, and
  // only its control block fails.
  CameraCells cells;
  if (settling.has_last_map &&
      read_camera_cells(view, settling.last_map, 0, cells))
    check.judgement = cells.judgement;
}

// Notes the search of |check|, a picture that does not decode at the
// settled grid but at a grid of its own, as one of the next stretch's.
void note_stretch(Settling& settling, const VideoPictureCheck& check) {
  if (settling.moving.empty()) settling.moving_from = check.name;
  settling.moving.push_back(check.search);
  if (settling.moving.size() < kSettlingPictures) return;
  const SettledGeometry settled =
      settle_geometry(std::span<const GridSearch>(settling.moving));
  settling.moving.clear();
  if (!settled.found) return;
  if (!settling.stretched)
    settling.lines +=
        grid_text(settling.geometry) + " from " + settling.from + "\n";
  settling.stretched = true;
  settling.geometry = settled.geometry;
  settling.from = settling.moving_from;
  settling.lines +=
      grid_text(settling.geometry) + " from " + settling.from + "\n";
}

// Judges one picture: at the settled geometry first, searching the grid
// only when it does not decode there (or nothing is settled yet).
void judge_picture(const Frame& picture, Settling& settling,
                   VideoPictureCheck& check) {
  const FrameView view = picture.view();
  check.picture = &picture;
  if (settling.camera) {
    judge_camera_picture(view, settling, check);
    return;
  }
  if (settling.settled) {
    check.has_geometry = true;
    check.geometry = settling.geometry;
    check.given = settling.given;
    check.judged = judge_at(view, check.geometry, check.judgement);
    if (check.judged) check.frame = check.judgement.stored_frame();
    if (check.frame != 0) {
      settling.moving.clear();
      if (settling.from.empty()) settling.from = check.name;
      return;
    }
    if (settling.given) return;
  }
  check.searched = true;
  check.search = search_grid(view, GridSearchOptions{});
  if (check.search.found) {
    check.has_geometry = true;
    check.geometry = check.search.best;
    check.judged = judge_at(view, check.geometry, check.judgement);
    check.frame = check.search.frame;
    if (settling.settled && check.part == FramePart::kWhole &&
        starts_stretch(settling.geometry, check.search))
      note_stretch(settling, check);
    if (!settling.settled && !check.search.ambiguous) {
      if (settling.searches.empty()) settling.from = check.name;
      settling.searches.push_back(check.search);
      if (settling.searches.size() >= kSettlingPictures) {
        const SettledGeometry settled =
            settle_geometry(std::span<const GridSearch>(settling.searches));
        if (settled.found) {
          settling.settled = true;
          settling.geometry = settled.geometry;
        }
        settling.searches.clear();
      }
    }
  } else if (!settling.settled && !settling.given &&
             check.part == FramePart::kWhole && settling.searches.empty() &&
             camera_try_due(++settling.failing)) {
    // No picture so far shows an axis-aligned grid: a camera's screen makes
    // it a camera's recording, every picture judged at a map of its own,
    // this one at the map found, those held before it once the recording
    // is read again.
    CameraSearch search;
    if (shows_camera_screen(view, search)) {
      settling.camera = true;
      settling.settled = true;
      settling.last_map = search.map;
      settling.has_last_map = true;
      check.searched = false;
      check.has_geometry = false;
      check.camera = true;
      take_camera_search(search, check);
      return;
    }
  }
  if (!check.search.found && !settling.settled && check.search.nearest_inside) {
    // Nothing decodes: the nearest miss is what the report can show, when
    // its grid lies inside the picture; else only that no grid was found.
    check.has_geometry = true;
    check.geometry = check.search.nearest;
    check.judged = judge_at(view, check.geometry, check.judgement);
  }
}

void emit(const VideoCheckOutput& output, const VideoPictureCheck& check) {
  // The picture callback replaces the default line, so a caller that sets both and wants the line
  // in out must write it itself.
  if (output.picture)
    output.picture(check);
  else if (output.out)
    output.out(video_verdict_line(check));
}

void say(const std::function<void(const std::string&)>& sink,
         const std::string& text) {
  if (sink) sink(text);
}

std::string frame_range(int first, int last) {
  return first == last ? std::to_string(first)
                       : std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

std::string video_verdict_line(const VideoPictureCheck& check) {
  return check.name + ": " +
         (check.frame != 0 ? "decodes as frame " + std::to_string(check.frame)
                           : std::string("does not decode")) +
         "\n";
}

std::string video_picture_report(const VideoPictureCheck& check) {
  std::string out = video_verdict_line(check);
  if (check.camera) {
    if (check.frame == 0) {
      out += "  no camera map found at which it decodes with room\n";
      return out;
    }
    out += camera_map_words(check.camera_corners, check.camera_map.k1);
    out += "  at that map: decodes as frame " + std::to_string(check.frame) +
           (check.camera_rule == CellRule::kFixed
                ? "\n"
                : ", its cells classed by their own light\n");
    return out;
  }
  if (!check.has_geometry) {
    out += "  no grid found\n";
    return out;
  }
  const bool found = !check.searched || check.search.found;
  out += (found ? "  grid: 40 x 25 cells at "
                : "  no grid found: the nearest miss puts the cells at ") +
         grid_rectangle_text(check.geometry) +
         (check.given ? ", as given\n" : "\n");
  if (!check.judged) {
    out += "  at that grid: the cells run past the picture's edge\n";
    return out;
  }
  if (check.frame != 0) {
    out += "  at that grid: decodes as frame " + std::to_string(check.frame) +
           "\n";
    return out;
  }
  const FrameJudgement& j = check.judgement;
  out += "  at that grid: does not decode\n";
  out +=
      "  cells: " +
      (j.invalid_cells == 0 ? "all " + std::to_string(kSampledCells) + " valid"
                            : std::to_string(j.invalid_cells) + " of " +
                                  std::to_string(kSampledCells) + " invalid") +
      "\n";
  out += "  control block: stored sum " + std::to_string(j.control[0]) +
         " x 256 + " + std::to_string(j.control[1]) + ", computed sum " +
         std::to_string(j.payload_sum) + ", stored frame " +
         std::to_string(j.control[2]) + "\n";
  return out;
}

std::string video_output_path(const std::string& dir, const std::string& video,
                              std::int64_t time_ms, FramePart part,
                              const std::string& extension) {
  std::string name = std::filesystem::path(video).stem().string() + "@" +
                     shot_time_file_text(time_ms);
  if (part == FramePart::kTopField) name += "-top";
  if (part == FramePart::kBottomField) name += "-bottom";
  name += extension;
  if (dir.empty()) return name;
  return (std::filesystem::path(dir) / name).string();
}

namespace {

void note_seen(VideoTally& tally, const VideoPictureCheck& check) {
  tally.seen[check.frame] = true;
  if (tally.first_seen[check.frame].empty())
    tally.first_seen[check.frame] = check.name;
  tally.last_seen[check.frame] = check.name;
}

int highest_seen(const VideoTally& tally) {
  int highest = 0;
  for (int n = 1; n < static_cast<int>(tally.seen.size()); ++n)
    if (tally.seen[static_cast<std::size_t>(n)]) highest = n;
  return highest;
}

}  // namespace

void check_video(const std::string& path, const VideoTimeRange& range,
                 const VideoCheckOutput& output, VideoTally& tally,
                 const GridGeometry* given) {
  const std::string shown = shown_name(path);
  std::string reason;
  VideoHandle video = open_video(path, reason);
  if (!video) {
    say(output.err,
        "scantape-check: " + shown + ": " + shown_message(reason) + "\n");
    tally.failed = true;
    return;
  }
  Settling settling;
  if (given != nullptr) {
    settling.settled = true;
    settling.given = true;
    settling.geometry = *given;
  }
  VideoFrame frame;
  VideoFields fields;
  // A frame that does not decode before the grid is settled is held back
  // with every frame after it, judged but not reported: once the grid is
  // settled on later frames, or the span ends, the recording is read again
  // from the start and they are judged and reported at the settled grid,
  // so that memory does not grow with how many there are.
  std::int64_t ordinal = -1;
  std::int64_t held_from = -1;
  bool again = false;
  const auto read_again = [&] {
    video.reset();
    video = open_video(path, reason);
    if (!video) {
      say(output.err,
          "scantape-check: " + shown + ": " + shown_message(reason) + "\n");
      tally.failed = true;
      return false;
    }
    again = true;
    ordinal = -1;
    settling.has_last_map = false;
    if (!settling.settled) settling = Settling{};
    settling.from.clear();
    settling.lines.clear();
    return true;
  };
  for (;;) {
    const bool got = next_video_frame(*video, frame);
    if (got) ++ordinal;
    // Frames come out in presentation order: the rest are later still.
    if (!got || frame.time_ms > range.to_ms) {
      if (held_from >= 0 && !again && read_again()) continue;
      if (!video) return;
      break;
    }
    if (again && ordinal < held_from) continue;
    if (frame.time_ms < range.from_ms) continue;
    VideoPictureCheck whole;
    whole.video = path;
    whole.time_ms = frame.time_ms;
    whole.name = video_shot_name(shown, frame.time_ms, 0);
    judge_picture(frame.picture, settling, whole);
    if (!again && held_from < 0 && !settling.settled && whole.frame == 0)
      held_from = ordinal;
    if (held_from >= 0 && !again) {
      // Held back: its fields may still settle the grid.
      if (whole.frame == 0 && video_fields(*video, fields)) {
        VideoPictureCheck field;
        field.part = FramePart::kTopField;
        judge_picture(fields.top, settling, field);
        field = VideoPictureCheck{};
        field.part = FramePart::kBottomField;
        judge_picture(fields.bottom, settling, field);
      }
      settling.lines.clear();
      if (settling.settled && read_again()) continue;
      if (!video) return;
      continue;
    }
    ++tally.frames;
    if (!settling.lines.empty()) {
      if (!output.brief) say(output.out, settling.lines);
      settling.lines.clear();
    }
    if (whole.frame != 0) {
      emit(output, whole);
      note_seen(tally, whole);
      ++tally.decoding;
      continue;
    }
    if (settling.camera || !video_fields(*video, fields)) {
      emit(output, whole);
      continue;
    }
    // A frame that does not decode whole may weave two screens, one in
    // each field: each field is judged on its own.
    bool both = true;
    for (const FramePart part :
         {FramePart::kTopField, FramePart::kBottomField}) {
      const bool top = part == FramePart::kTopField;
      VideoPictureCheck field;
      field.video = path;
      field.time_ms = frame.time_ms;
      field.part = part;
      field.name = video_shot_name(shown, frame.time_ms, top ? 1 : 2);
      judge_picture(top ? fields.top : fields.bottom, settling, field);
      emit(output, field);
      if (field.frame != 0)
        note_seen(tally, field);
      else
        both = false;
    }
    if (both) ++tally.decoding;
  }
  const std::int64_t errors = video_decode_errors(*video);
  if (errors > 0) {
    std::string line = shown + ": " + std::to_string(errors) +
                       (errors == 1 ? " decode error" : " decode errors");
    const std::string last = shown_message(video_last_error(*video));
    if (!last.empty()) line += " (last: " + last + ")";
    say(output.out, line + "\n");
    tally.failed = true;
  }
}

std::string video_summary(const VideoTally& tally) {
  std::string line = std::to_string(tally.decoding) + " of " +
                     std::to_string(tally.frames) +
                     (tally.frames == 1 ? " frame decodes" : " frames decode");
  int highest = 0;
  // Number 0 stands for a picture that does not decode, so the scan starts at 1.
  for (int n = 1; n < static_cast<int>(tally.seen.size()); ++n)
    if (tally.seen[static_cast<std::size_t>(n)]) highest = n;
  if (highest == 0) return line + "\n";
  line += highest == 1 ? "; frame 1 seen, "
                       : "; frames 1-" + std::to_string(highest) + " seen, ";
  std::string missing;
  for (int n = 1; n <= highest; ++n) {
    if (tally.seen[static_cast<std::size_t>(n)]) continue;
    // Extends the gap to its last unseen number. The scan cannot run off the array, because
    // highest itself is seen and stops it. With 20 to 22 unseen, last goes from 20 to 22, "20-22"
    // is added, and the outer loop resumes at 23.
    int last = n;
    while (!tally.seen[static_cast<std::size_t>(last + 1)]) ++last;
    if (!missing.empty()) missing += ", ";
    missing += frame_range(n, last);
    n = last;
  }
  line += missing.empty() ? "none missing" : missing + " missing";
  return line + "\n";
}

std::string video_missing_lines(const VideoTally& tally) {
  const int highest = highest_seen(tally);
  std::string lines;
  for (int n = 1; n <= highest; ++n) {
    if (tally.seen[static_cast<std::size_t>(n)]) continue;
    int last = n;
    while (!tally.seen[static_cast<std::size_t>(last + 1)]) ++last;
    lines += (n == last ? "frame " : "frames ") + frame_range(n, last) +
             " missing: ";
    if (n > 1)
      lines += "after frame " + std::to_string(n - 1) + " at " +
               tally.last_seen[static_cast<std::size_t>(n - 1)] + ", ";
    lines += "before frame " + std::to_string(last + 1) + " at " +
             tally.first_seen[static_cast<std::size_t>(last + 1)] + "\n";
    n = last;
  }
  return lines;
}

int check_videos(const std::vector<std::string>& paths,
                 const VideoTimeRange& range, const VideoCheckOutput& output,
                 const GridGeometry* given) {
  VideoTally tally;
  for (const std::string& path : paths)
    check_video(path, range, output, tally, given);
  if (output.brief) say(output.out, video_missing_lines(tally));
  say(output.out, video_summary(tally));
  // A span that starts later than the recording need not show frame 1:
  // its frames count from the lowest seen.
  const int highest = highest_seen(tally);
  int lowest = 1;
  if (range.from_ms > 0)
    while (lowest < highest && !tally.seen[static_cast<std::size_t>(lowest)])
      ++lowest;
  bool gap = false;
  for (int n = lowest; n <= highest; ++n)
    if (!tally.seen[static_cast<std::size_t>(n)]) gap = true;
  return highest > 0 && !gap && !tally.failed ? 0 : 1;
}
