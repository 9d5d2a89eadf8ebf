#ifndef SCANTAPE_CHECK_VIDEO_CHECK_H_
#define SCANTAPE_CHECK_VIDEO_CHECK_H_

// Checks the frames of screen recordings: each frame in a span of
// presentation times is judged, named FILE@HH:MM:SS.mmm; a frame that does
// not decode whole is judged again by its two fields (FILE@.../top and
// /bottom), so that a screen change between fields still shows both
// screens. The frames of one recording share one geometry, settled on its
// first frames that show a grid; or, when no frame shows one but a frame
// shows a camera's screen (capture/camera_frames.h), each frame is judged
// at a camera map of its own, the last decoded frame's followed into it. Frames
// stream through one at a time: memory does not grow with the length of a
// recording.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/camera_map.h"
#include "capture/cell_classes.h"
#include "capture/frame_judge.h"
#include "capture/grid_geometry.h"
#include "capture/grid_search.h"
#include "check/video_range.h"
#include "media/frame.h"

// Everything found about one frame or field of a recording.
struct VideoPictureCheck {
  // The recording's path as given, and the picture's name as shown:
  // FILE@HH:MM:SS.mmm, with /top or /bottom for a field.
  std::string video;
  std::string name;
  std::int64_t time_ms = 0;
  FramePart part = FramePart::kWhole;
  // The picture judged: the whole frame, or a field line-doubled to the
  // frame's height. Valid only during the callback.
  const Frame* picture = nullptr;
  // The geometry the picture was judged at, when there was one: the
  // recording's settled geometry, or the picture's own search's best.
  bool has_geometry = false;
  GridGeometry geometry;
  // |geometry| is the one given by --grid: no picture is searched.
  bool given = false;
  // The grid was searched for in this picture; |search| holds what it found.
  bool searched = false;
  GridSearch search;
  // Every cell at |geometry|, when it lies inside the picture.
  bool judged = false;
  FrameJudgement judgement;
  // The frame number the picture decodes as, 0 when it does not decode.
  std::uint8_t frame = 0;
  // A camera's recording: the picture was judged at a camera map, not at
  // |geometry|. When it decodes, the map, the cell area's corners there and
  // the rule that read its cells (its rectified picture then cut through
  // the map, or painted from classified cells); when it does not, the map
  // of the last picture decoded, if any.
  bool camera = false;
  CameraMap camera_map;
  std::array<MapPoint, 4> camera_corners{};
  CellRule camera_rule = CellRule::kFixed;
};

// "NAME: decodes as frame N" or "NAME: does not decode", with a newline.
std::string video_verdict_line(const VideoPictureCheck& check);

// The verdict line, then, indented, where the grid lies (or, for a
// camera's recording, the camera map: the cell area's corners and the lens
// term) and what the cells decode as there: a picture of a recording is no
// file scantape reads, so no fix is offered. Each line ends in a newline.
std::string video_picture_report(const VideoPictureCheck& check);

// The file an overlay or a rectified picture of a frame or field is written
// to in |dir|: the recording's file name without folder and extension, '@',
// the time as HH-MM-SS.mmm (no colons, for every file system), -top or
// -bottom for a field, then |extension| (".png", ".bmp").
std::string video_output_path(const std::string& dir, const std::string& video,
                              std::int64_t time_ms, FramePart part,
                              const std::string& extension);

// Where the check's words go. |picture| gets each frame or field judged, in
// order (the default prints video_verdict_line to |out|); |out| gets the
// report's other lines, |err| the error lines. Each text ends in a newline.
struct VideoCheckOutput {
  std::function<void(const VideoPictureCheck&)> picture;
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  // Only what fails: no lines of where the grid moves, and the missing
  // frames named before the summary (video_missing_lines()).
  bool brief = false;
};

// What the frames of every recording checked so far came to.
struct VideoTally {
  // Frames in range, each counted once however it was judged.
  std::int64_t frames = 0;
  // Frames that decode whole, or whose two fields each decode.
  std::int64_t decoding = 0;
  // The frame numbers that some frame or field decoded as.
  std::array<bool, 256> seen = {};
  // Of each frame number seen, the first and the last picture that
  // decoded as it, named as reported (FILE@HH:MM:SS.mmm[/top|/bottom]).
  std::array<std::string, 256> first_seen;
  std::array<std::string, 256> last_seen;
  // A recording was refused, or its stream held faults.
  bool failed = false;
};

// Checks recording |path| over |range| (which must be ok), adding to
// |tally|. A file that cannot be read as a video is one error line with the
// libraries' reason; the faults in a stream are one line after its frames.
// With |given| (not null), every picture is judged at that geometry alone
// and none is searched.
void check_video(const std::string& path, const VideoTimeRange& range,
                 const VideoCheckOutput& output, VideoTally& tally,
                 const GridGeometry* given = nullptr);

// The summary line: "N of M frames decode; frames 1-42 seen, 17, 20-22
// missing" ("none missing" when none are), with a newline.
std::string video_summary(const VideoTally& tally);

// One line for each run of frames missing below the highest seen, with
// the pictures around it: "frame 17 missing: after frame 16 at
// FILE@00:00:05.200, before frame 18 at FILE@00:00:05.800". Nothing when
// none is missing.
std::string video_missing_lines(const VideoTally& tally);

// Checks every recording of |paths| in order (at |given| as check_video()
// takes it), then prints the missing frames, when output.brief is set, and
// the summary. The exit status: 0 when some frame was seen and every frame from
// 1 (from the lowest seen, for a span that starts after 0) to the highest
// seen was seen, with no recording refused nor any fault in its stream;
// else 1. Pictures caught mid-redraw, which decode as no frame,
// are no failure.
int check_videos(const std::vector<std::string>& paths,
                 const VideoTimeRange& range, const VideoCheckOutput& output,
                 const GridGeometry* given = nullptr);

#endif  // SCANTAPE_CHECK_VIDEO_CHECK_H_
