#ifndef SCANTAPE_MEDIA_VIDEO_FILE_H_
#define SCANTAPE_MEDIA_VIDEO_FILE_H_

// Reads the frames of a screen recording (MKV, MP4, AVI, MOV, NUT; H.264,
// H.265, FFV1, MJPEG, raw video and whatever else FFmpeg's libraries read)
// one at a time, each as a BGR Frame at its own size with its presentation
// time. Frames stream through: memory does not grow with the length of the
// recording. The Windows build reads no video: its open_video refuses every
// file with kNoVideoSupport.

#include <cstdint>
#include <memory>
#include <string>

#include "media/frame.h"

// The refusal of every file by a build without video support.
constexpr const char kNoVideoSupport[] =
    "the Windows build reads no video files; extract the frames as images "
    "first";

// An open recording: its demuxer, decoder and converter, and the last frame
// decoded. Opaque; made by open_video, released by its handle.
struct VideoReader;

// Releases a reader and everything it holds.
struct VideoReaderRelease {
  void operator()(VideoReader* reader) const;
};
using VideoHandle = std::unique_ptr<VideoReader, VideoReaderRelease>;

// libavcodec decodes on at most this many threads (fewer on a smaller
// machine): enough to keep a 720 x 576 recording's decoding near what the
// ffmpeg program takes, while the frames they hold stay a few megabytes.
constexpr unsigned kMostVideoDecodeThreads = 4;

// True when this build reads video files; for the --help texts.
bool video_supported();

// Opens |path| and its best video stream for reading. Refused, with a null
// handle and |reason| set, for a file the libraries cannot read (their own
// reason), a file with no video stream or only a cover picture ("no video
// stream"), a single image, which callers read through media/image_file
// ("a single image, not a video": the image demuxers, image2 and *_pipe,
// are refused), and a stream whose frames are larger than kMostFrameWidth x
// kMostFrameHeight ("3840 x 4000 pixels, larger than 3840 x 2160"), before
// any frame is decoded.
VideoHandle open_video(const std::string& path, std::string& reason);

// One frame of a recording.
struct VideoFrame {
  // The whole frame, converted to full-range BGR following the stream's
  // colour range and matrix.
  Frame picture;
  // Presentation time in milliseconds from the start of the stream: the
  // frame's time stamp less the stream's start time, rounded to the nearest
  // millisecond.
  std::int64_t time_ms = 0;
  // The decoder marks the frame as interlaced (two fields of two moments).
  bool interlaced = false;
};

// Decodes the next frame into |frame| (its buffer reused from call to call).
// False at the end of the stream, and after a read error that ends it: the
// frames before a cut or a corrupt stretch come out, the faults are counted
// in video_decode_errors().
bool next_video_frame(VideoReader& reader, VideoFrame& frame);

// The two fields of the frame last given by next_video_frame, each on its
// own and line-doubled to the frame's full height. |top| holds the frame's
// first row, |bottom| its second. A screen change between two fields weaves
// two screens into one frame; each field shows one of them whole.
struct VideoFields {
  Frame top;
  Frame bottom;
};

// Splits the current frame into its fields, each converted with its own
// chroma rows so that the two screens' colours do not mix. False when no
// frame has been given yet, or the frame has fewer than 2 rows.
bool video_fields(VideoReader& reader, VideoFields& fields);

// The faults met so far in the open file: packets or frames the decoder
// refused or marked corrupt, read errors, and the error messages the
// libraries logged about this file (the only report of a file that ends
// early). Nothing is printed.
std::int64_t video_decode_errors(const VideoReader& reader);

// The text of the last error the libraries logged about this file, or of
// the last fault counted; empty when there is none.
std::string video_last_error(const VideoReader& reader);

#endif  // SCANTAPE_MEDIA_VIDEO_FILE_H_
