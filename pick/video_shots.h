#ifndef SCANTAPE_PICK_VIDEO_SHOTS_H_
#define SCANTAPE_PICK_VIDEO_SHOTS_H_

// The shots of a screen recording: every decoded frame is a shot named
// FILE@HH:MM:SS.mmm, judged while the recording streams (libavcodec decodes
// on its threads, pick judges on its own, through a few recycled frames, so
// that memory does not grow with the recording's length). An interlaced
// frame that does not decode whole is judged by its two fields,
// FILE@HH:MM:SS.mmm/top and .../bottom. The rectified captures of the first
// shots of a few payloads of each frame are kept as they stream, as the
// frames themselves are gone once judged.

#include <cstdint>
#include <functional>
#include <string>

#include "media/video_file.h"
#include "pick/kept_captures.h"
#include "pick/pile.h"

// What judging one recording found beyond the pile's counts.
struct VideoRun {
  // Frames decoded; a frame judged by its fields counts once.
  std::uint32_t frames = 0;
  std::int64_t decode_errors = 0;
  std::string last_error;
};

// Told now and then, from the calling thread, the position reached (the
// last decoded frame's shot name) and the frames found from 1 on.
using VideoProgress =
    std::function<void(const std::string& position, std::uint8_t found)>;

// Judges every frame of |video| (the open recording |path|) on |jobs|
// threads, and closes it once read. Frames before the grid was settled in
// which no grid was found are judged at it then, the recording opened
// again and read up to the last of them. The shots get the indices from
// shot_count(pile) on, in the order of the frames, as one more span of
// pile.spans; the looks (form kVideoFrame) of those that the tally can name are
// held in pile.held, the others forgotten as the recording streams, so that
// memory does not grow with its length. The verdicts are counted in |pile| and
// the recording's size, with the grid settled on its first frames that show one
// (or |grid| when given), added to pile.sizes, split when frames failing at it
// decode at a grid a whole cell away. Each frame is converted on the judging
// thread, only in the rows that judging reads unless its capture is kept.
// A recording in which no frame shows an axis-aligned grid but one shows a
// camera's screen is judged frame by frame at camera maps instead
// (pick/video_camera.h), the size's rule then a camera's.
void judge_video(const std::string& path, VideoHandle& video, unsigned jobs,
                 const PileGrid& grid, PileJudgement& pile, KeptCaptures& kept,
                 VideoRun& run, const VideoProgress& progress);

#endif  // SCANTAPE_PICK_VIDEO_SHOTS_H_
