#ifndef SCANTAPE_TESTS_SUPPORT_VIDEO_RECORDING_H_
#define SCANTAPE_TESTS_SUPPORT_VIDEO_RECORDING_H_

// Real screen recordings of a transfer, made with the ffmpeg program: the
// sender's screens, rendered by the grabber simulator into frames of any
// size, each held for several video frames with torn, half-redrawn screens
// between them, piped to ffmpeg as raw BGR and encoded as a grabber's
// recording software would (H.264 in MP4 or MKV, FFV1, MJPEG; progressive
// or 576i; full or limited range), whole, cut short or missing a screen.
// POSIX only, like the child-process runner.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/capture_painter.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/grabber_simulator.h"

// The codec and container of a recording.
enum class VideoEncoding {
  kX264Mp4,   // x264, CRF 23, 4:2:0, in MP4 (index at the front)
  kX264Mkv,   // x264, CRF 23, 4:2:0, in Matroska
  kX264Ts,    // x264, CRF 23, 4:2:0, in an MPEG transport stream
  kFfv1Mkv,   // FFV1, lossless, in Matroska
  kMjpegAvi,  // Motion JPEG in AVI
};

// How the recording is made. The defaults are a 720 x 576, 25 fps x264 MP4
// of the sender's screen scaled 2 x 2 into the middle of the frame.
struct VideoRecordingPlan {
  VideoEncoding encoding = VideoEncoding::kX264Mp4;
  // Frame size, and where the sender's 320 x 200 screen lands in it.
  int width = 720;
  int height = 576;
  ScreenPlacement placement = {40, 88, 640, 400};
  Resampling resampling = Resampling::kNearest;
  // The colour around the sender's cells, as far as the frame's edges.
  Rgb border = kPaintBorder;
  // Video frames a second. With |interlaced| the frames carry two fields
  // each, so the screen is sampled at twice this rate.
  int fps = 25;
  // Pictures of each whole screen: video frames, or fields when
  // |interlaced|.
  unsigned hold = 12;
  // Torn pictures between two screens: the sender redraws top-down, so
  // torn picture k of T shows the new screen's first 25 * k / (T + 1) rows
  // of cells over the old screen.
  unsigned torn = 2;
  // 576i as a grabber records it: pictures at twice |fps| woven in pairs
  // into frames by ffmpeg's interlace filter (top field first), so that a
  // screen change between two fields weaves two screens into one frame.
  bool interlaced = false;
  // H.264 at video levels (16-235) tagged as limited range, as a grabber
  // delivers it; x264 encodings only.
  bool limited_range = false;
  // The sender shows frames 1..N this many times over, as it does when it
  // loops the transfer.
  unsigned repeats = 1;
  // Frame numbers whose screen never appears: the sender's picture goes
  // from the one before straight to the one after.
  std::vector<unsigned> skipped;
  // When above 0 and below 1: the file's bytes are cut at this fraction of
  // its length, as a recording that ends early.
  double cut_at = 0;
  // Threads ffmpeg may use to encode.
  int threads = 4;
};

// Where one whole screen shows in the recording: its first and last video
// frame (counted from 0) and their presentation times. In an interlaced
// recording, the frames where the screen fills at least one field.
struct ScreenShowing {
  unsigned number = 0;  // the frame number the screen carries, 1..N
  std::int64_t first_frame = 0;
  std::int64_t last_frame = 0;
  std::int64_t first_ms = 0;
  std::int64_t last_ms = 0;
};

// A recording made, and what a correct pick of it must produce.
struct VideoRecording {
  bool ok = false;
  // Why the recording could not be made (ffmpeg's own words when it
  // failed); empty when |ok|.
  std::string error;
  std::string path;
  // Video frames in the whole file before any cut.
  std::int64_t video_frames = 0;
  // Every showing of a whole screen, in order of time.
  std::vector<ScreenShowing> showings;
  // The transfer's frame count N: the highest frame number the sender shows.
  unsigned frame_count = 0;
  // The data carried: frame n holds bytes (n - 1) * 120 to n * 120 - 1,
  // the last frame padded with zeros. A correct pick finds every frame in
  // a whole recording, and says which are missing in one that is not.
  std::vector<std::uint8_t> payload;
  // The frame numbers the recording never shows (|skipped|). A cut
  // recording (|cut|) lacks those after the cut as well, from a point its
  // bytes do not tell exactly.
  std::vector<unsigned> missing;
  bool cut = false;
};

// ffmpeg running with a socket as its standard input: a socket rather
// than a pipe, so that writing after it has died fails with EPIPE instead
// of raising SIGPIPE in the test.
struct PictureEncoder {
  pid_t pid = -1;
  int input = -1;
};

// Starts |arguments| (the program first), its error output written to
// |log|. False, saying why in |error|, when it cannot start.
bool start_picture_encoder(const std::vector<std::string>& arguments,
                           const std::string& log, PictureEncoder& encoder,
                           std::string& error);

// Sends the pixels of |frame| to the encoder; false once it reads no more.
bool send_picture(const PictureEncoder& encoder, const SimulatedFrame& frame);

// Closes the encoder's input and waits for it: its exit status, -1 when it
// did not exit normally.
int finish_picture_encoder(PictureEncoder& encoder);

// The ffmpeg program can encode with |encoding|.
bool encoding_available(VideoEncoding encoding);

// A stretch of identical pictures: one screen shown for |pictures| video
// frames, or fields when interlaced.
struct PictureRun {
  Screen screen;
  // The frame number of a whole screen; 0 for a torn one.
  unsigned number = 0;
  unsigned pictures = 0;
};

// The pictures the sender shows for the transfer of |payload| (120 bytes a
// frame, numbered 1..N in order) under |plan|, in order: every whole
// screen and every torn one between two, skipped frames left out.
std::vector<PictureRun> recording_runs(const std::vector<std::uint8_t>& payload,
                                       const VideoRecordingPlan& plan);

// Records the transfer of |payload| under |plan| as the file |path| (its
// extension should match the container). Each screen is rendered once and
// streamed to ffmpeg's standard input as raw BGR pictures, so memory does
// not grow with the length of the recording.
VideoRecording make_video_recording(const std::vector<std::uint8_t>& payload,
                                    const VideoRecordingPlan& plan,
                                    const std::string& path);

#endif  // SCANTAPE_TESTS_SUPPORT_VIDEO_RECORDING_H_
