#ifndef SCANTAPE_MEDIA_VIDEO_FILE_H_
#define SCANTAPE_MEDIA_VIDEO_FILE_H_

// Reads the frames of a screen recording (MKV, MP4, AVI, MOV, NUT; H.264,
// H.265, FFV1, MJPEG, raw video and whatever else FFmpeg's libraries read)
// one at a time, each as a BGR Frame at its own size with its presentation
// time. Frames stream through: memory does not grow with the length of the
// recording.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/frame.h"
#include "media/video_support.h"

// An open recording: its demuxer, decoder and converter, and the last frame
// decoded. Opaque; made by open_video, released by its handle.
struct VideoReader;

// Releases a reader and everything it holds.
struct VideoReaderRelease {
  void operator()(VideoReader* reader) const;
};
using VideoHandle = std::unique_ptr<VideoReader, VideoReaderRelease>;

// libavcodec decodes on at most this many threads (fewer when the process
// may run on fewer CPUs): enough to keep a 720 x 576 recording's decoding
// near what the ffmpeg program takes, while the frames they hold stay a
// few megabytes.
constexpr unsigned kMostVideoDecodeThreads = 4;

// Each decoding thread holds a frame of its own beside the frames the
// stream refers to: the decoding threads' frames (1.5 bytes a pixel, as
// 4:2:0 takes) take at most about this many bytes, so that a 3840 x 2160
// recording is decoded on 2 threads and read in less than 256 MiB.
constexpr std::int64_t kVideoDecodeThreadsBytes = std::int64_t{32} << 20;

// The threads libavcodec decodes frames of |width| x |height| on, when the
// process may run on |cpus| CPUs: at least 1, at most
// kMostVideoDecodeThreads and |cpus|, their frames within
// kVideoDecodeThreadsBytes. A size not known (0) counts as the largest.
inline unsigned video_decode_threads(std::int64_t width, std::int64_t height,
                                     unsigned cpus) {
  if (!frame_size_acceptable(width, height)) {
    width = kMostFrameWidth;
    height = kMostFrameHeight;
  }
  const std::int64_t fit = kVideoDecodeThreadsBytes / (width * height * 3 / 2);
  return static_cast<unsigned>(std::clamp<std::int64_t>(
      fit, 1, std::min(kMostVideoDecodeThreads, std::max(cpus, 1u))));
}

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

// A decoded frame not converted yet: a reference to the decoder's picture
// (a few hundred kilobytes for 720 x 576 4:2:0), so that the conversion to
// BGR can run on another thread than the decoding. Opaque; made by
// new_decoded_picture, released by its handle.
struct DecodedPicture;

// Releases a decoded picture and its reference to the decoder's buffers.
struct DecodedPictureRelease {
  void operator()(DecodedPicture* picture) const;
};
using DecodedPictureHandle =
    std::unique_ptr<DecodedPicture, DecodedPictureRelease>;

// An empty holder for next_decoded_frame (null when memory runs out).
DecodedPictureHandle new_decoded_picture();

// One decoded frame of a recording, before conversion.
struct DecodedFrame {
  DecodedPictureHandle picture;
  // As in VideoFrame.
  std::int64_t time_ms = 0;
  bool interlaced = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Decodes the next frame into |frame|, whose picture (made by
// new_decoded_picture) takes the decoder's reference; nothing is converted.
// False as next_video_frame is. A frame too large or of no known pixel
// format is counted as a fault and skipped, as next_video_frame does.
bool next_decoded_frame(VideoReader& reader, DecodedFrame& frame);

// The swscale contexts and buffers of one converting thread. Opaque; made
// by new_video_converter, released by its handle.
struct VideoConverter;

// Releases a converter and its contexts.
struct VideoConverterRelease {
  void operator()(VideoConverter* converter) const;
};
using VideoConverterHandle =
    std::unique_ptr<VideoConverter, VideoConverterRelease>;

// A converter for one thread (null when memory runs out).
VideoConverterHandle new_video_converter();

// Converts the whole of |frame| into |out| exactly as next_video_frame
// would. Safe on any thread, each with its own converter; faults are
// counted on |reader|. False when it cannot be converted.
bool convert_decoded_frame(VideoReader& reader, VideoConverter& converter,
                           const DecodedFrame& frame, Frame& out);

// Converts the two fields of |frame| into |fields| exactly as video_fields
// would. False as video_fields is.
bool convert_decoded_fields(VideoReader& reader, VideoConverter& converter,
                            const DecodedFrame& frame, VideoFields& fields);

// True when |frame| is interlaced and its planes split into two fields,
// which convert_decoded_fields then gives.
bool decoded_frame_has_fields(const DecodedFrame& frame);

// Converts |part| of |frame| whole into |out|: the frame as
// convert_decoded_frame gives it, or one field as convert_decoded_fields
// gives it. False when it cannot be converted.
bool convert_decoded_part(VideoReader& reader, VideoConverter& converter,
                          const DecodedFrame& frame, FramePart part,
                          Frame& out);

// Converts only the rows |rows| (each below frame.height) of |part| of
// |frame| into |out|, which gets the frame's whole size: those rows hold
// exactly the pixels that the whole conversion (or the field's,
// line-doubled) gives, the other rows are left unspecified. A row is
// converted in a small band with its neighbours; each new shape of picture
// is checked once for each part against a whole conversion, and when the
// two differ anywhere in the rows asked, the whole picture is converted
// from then on. |rows| must be the same from call to call of one converter.
// False when it cannot be converted.
bool convert_decoded_rows(VideoReader& reader, VideoConverter& converter,
                          const DecodedFrame& frame, FramePart part,
                          const std::vector<std::int32_t>& rows, Frame& out);

// True when |converter| converts only the bands of the rows asked for
// |part|, having found them exact on the last shape it was given; false
// before, and when it converts whole pictures.
bool converts_in_bands(const VideoConverter& converter, FramePart part);

// The faults met so far in the open file: packets or frames the decoder
// refused or marked corrupt, read errors, and the error messages the
// libraries logged about this file (the only report of a file that ends
// early). Nothing is printed.
std::int64_t video_decode_errors(const VideoReader& reader);

// The text of the last error the libraries logged about this file, or of
// the last fault counted; empty when there is none.
std::string video_last_error(const VideoReader& reader);

#endif  // SCANTAPE_MEDIA_VIDEO_FILE_H_
