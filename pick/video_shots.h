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

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "companion/command_words.h"
#include "companion/shot_list.h"
#include "media/video_file.h"
#include "pick/pile.h"
#include "pick/platform.h"
#include "pick/tally.h"

// True when |name| is read as a recording rather than as a picture: a
// regular file whose first bytes are no BMP's, PNG's or JPEG's.
bool looks_like_video(const std::string& name);

// has_video_extension() (companion/shot_list.h): a file so named that no
// library reads is refused with the video reader's reason rather than the
// picture reader's.

// The rectified capture of one payload's shot, kept while a recording
// streams: in |file| when the captures are kept in files, else in |bytes|.
struct KeptCapture {
  std::uint32_t shot = kNoShot;
  Payload payload = {};
  std::vector<std::uint8_t> bytes;
  std::string file;
};

// Payloads of one frame whose capture is kept: the leaders of the vote,
// splices and all, as the winner is only known at the end.
constexpr std::size_t kKeptPayloads = 3;

// The kept captures of every frame number. Once lock_kept_captures() holds
// the series' lock, each is a temporary file in |folder|, the series
// folder, named ".scantape-pick-MARK-PID-N.keep" after the series, so that
// memory does not grow with the number of frames; the files go with the
// record, before the lock (and a file that cannot be written keeps its
// capture in memory). A run killed before it removes them leaves them to
// the next run of the series, which finds them while it holds the lock.
struct KeptCaptures {
  std::array<std::vector<KeptCapture>, kMostFrames + 1> frames;
  std::string folder;
  // ".scantape-pick-MARK-", and the lock, once taken.
  std::string start;
  HeldLock lock;
  bool locked = false;
  unsigned next_number = 0;
  KeptCaptures() = default;
  KeptCaptures(const KeptCaptures&) = delete;
  KeptCaptures& operator=(const KeptCaptures&) = delete;
  ~KeptCaptures();
};

// Takes the lock of the series whose frame 1 is |first| for |kept| and
// removes the kept captures that earlier runs of the series left: every
// file in kept.folder named ".scantape-pick-MARK-...keep", which can only
// be a killed run's while this run holds the lock and has kept none yet.
// |removed| counts them. False, as take_series_lock() is, when the lock
// cannot be taken.
bool lock_kept_captures(KeptCaptures& kept, const std::string& first,
                        bool& in_use, std::string& problem, unsigned& removed);

// Reads back the bytes of |capture|. False with |reason|.
bool kept_capture_bytes(const KeptCapture& capture,
                        std::vector<std::uint8_t>& bytes, std::string& reason);

// Whether the capture of shot |shot|, just tallied in |tally| as |frame|
// with |payload|, is to be kept: its payload has no capture kept yet or
// only one of a later shot, and either fewer than kKeptPayloads payloads
// are kept or the one with the fewest votes has fewer than |payload|.
bool wants_capture(const KeptCaptures& kept, const Tally& tally,
                   std::uint8_t frame, const Payload& payload,
                   std::uint32_t shot);

// Keeps |bytes| as the capture of |shot| (which wants_capture() took),
// in place of the payload's capture of a later shot or of the weakest
// payload's.
void keep_capture(KeptCaptures& kept, const Tally& tally, std::uint8_t frame,
                  const Payload& payload, std::uint32_t shot,
                  std::vector<std::uint8_t>&& bytes);

// The capture kept for |payload| of |frame|, or null.
const KeptCapture* kept_capture(const KeptCaptures& kept, std::uint8_t frame,
                                const Payload& payload);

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
void judge_video(const std::string& path, VideoHandle& video, unsigned jobs,
                 const PileGrid& grid, PileJudgement& pile, KeptCaptures& kept,
                 VideoRun& run, const VideoProgress& progress);

// Forgets the held looks of pile.held that the tally cannot name any more.
void forget_unnamed_shots(PileJudgement& pile);

#endif  // SCANTAPE_PICK_VIDEO_SHOTS_H_
