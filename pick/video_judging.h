#ifndef SCANTAPE_PICK_VIDEO_JUDGING_H_
#define SCANTAPE_PICK_VIDEO_JUDGING_H_

// What the threads judging one recording share: the frames handed to them,
// the recording's grid and stretches, the pile they count in, and the
// notes of each shot judged; and a picture of it judged at a geometry.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "capture/camera_map.h"
#include "capture/camera_search.h"
#include "capture/grid_geometry.h"
#include "media/frame.h"
#include "media/video_file.h"
#include "pick/kept_captures.h"
#include "pick/pile.h"
#include "pick/shot_source.h"
#include "pick/tally.h"

// Looks of a recording's shots held beyond twice those the tally names
// before the others are forgotten: forgetting costs a pass over the tally,
// so it runs only after this many new ones at least.
constexpr std::size_t kHeldLooksSlack = 4096;

// A frame on its way from the decoder to a judging thread: the decoder's
// picture, converted there.
struct FrameInFlight {
  DecodedFrame frame;
  bool has_fields = false;
  // The stream says the frame is interlaced.
  bool flagged = false;
  // The shot index of the whole frame (and of its top field); its bottom
  // field's is the next one.
  std::uint32_t shot = 0;
};

// What one recording's judging shares between its threads.
struct VideoJudging {
  VideoReader* reader = nullptr;
  std::uint32_t video = 0;
  // The recording's span in pile.spans.
  std::size_t span = 0;
  GridGeometry geometry;
  bool found = false;
  // A camera's recording: its frames show no settled axis-aligned grid but
  // a screen that the camera search finds, each judged at a map of its own
  // (pick/video_camera.h); and whether some frame counted was read by its
  // own light, its capture painted from classified cells.
  bool camera = false;
  bool painted = false;
  // The rows judging reads in a picture of |height| rows, once the geometry
  // is known.
  std::vector<std::int32_t> rows;
  std::int32_t height = 0;
  // Frames failing at the geometry are searched for a grid a whole cell
  // away when it was settled, not given.
  bool check_split = false;
  // Failing pictures searched so far.
  std::uint32_t searched = 0;
  // Where the first stretch starts: its first shot counted.
  ShotPlace from;
  // The stretches after the first, in the order met.
  std::vector<GridStretch> stretches;
  // The last shot counted, and the shots that show a grid but decode at
  // none, by shot index, those before |last_counted| dropped now and then.
  std::uint32_t last_counted = kNoShot;
  std::map<std::uint32_t, ShotPlace> showing;
  PileJudgement* pile = nullptr;
  KeptCaptures* kept = nullptr;
  // Held looks after which the ones the tally no longer names are
  // forgotten.
  std::size_t forget_at = kHeldLooksSlack;
  std::mutex mutex;
  // One buffer for the rectified capture of a shot being kept, shared by
  // the threads: captures are kept only for a few shots of each frame, so
  // a buffer for each thread would only add to the peak memory.
  std::vector<std::uint8_t> capture_bytes;
  std::mutex capture_mutex;
  // The fields of frames that the stream does not say are interlaced are
  // converted by one converter shared by the threads, made when first
  // needed: such a frame is most often a progressive screen caught
  // while redrawn, and a field converter for each thread would only add to
  // the peak memory.
  VideoConverterHandle unflagged;
  std::mutex unflagged_mutex;
};

// One judging thread's converter and pictures.
struct JudgingBuffers {
  VideoConverterHandle converter = new_video_converter();
  // The sampled rows of the picture judged; the whole picture when its
  // capture is kept or it is searched for a grid.
  Frame picture;
  SourceBuffers buffers;
  // For a camera's recording: the search of the frame judged, and the map
  // of the last frame this thread decoded, which the next one follows.
  CameraSearch camera;
  CameraMap last_map;
  bool followed_map = false;
};

// The frame number |picture| decodes as at |geometry|, 0 for none; the
// payload is then in |judgement|.
std::uint8_t frame_at(const Frame& picture, const GridGeometry& geometry,
                      CellPixels& cells, FrameJudgement& judgement);

// |part| of |item| converted whole into the thread's picture.
bool whole_part(VideoJudging& judging, const FrameInFlight& item,
                FramePart part, JudgingBuffers& b);

// Notes shot |shot|: one more judged unless |spare|, and, when it counted,
// its look held while the tally can name it. The caller holds the lock.
void note_shot(VideoJudging& judging, std::uint32_t shot, std::int64_t ms,
               std::uint8_t field, bool spare, bool counts);

// Notes shot |shot| of |ms| as one that shows a grid but decodes at none;
// the caller holds the lock.
void note_showing(VideoJudging& judging, std::uint32_t shot, std::int64_t ms,
                  std::uint8_t field);

// Forgets the held looks of pile.held that the tally cannot name any more.
void forget_unnamed_shots(PileJudgement& pile);

#endif  // SCANTAPE_PICK_VIDEO_JUDGING_H_
