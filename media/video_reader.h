#ifndef SCANTAPE_MEDIA_VIDEO_READER_H_
#define SCANTAPE_MEDIA_VIDEO_READER_H_

// What the pieces of the FFmpeg reader share, inside the video module only:
// the reader, the converter and the decoded picture that video_file.h keeps
// opaque, and the way both decoding and conversion count a fault.
// video_decode.cc opens, probes and decodes; video_convert.cc turns a
// decoded frame into the judged pixels.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "media/frame.h"
#include "media/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

// The converter of one picture shape to BGR, and the shape it was made for.
struct Converter {
  SwsContext* context = nullptr;
  int width = 0;
  int height = 0;
  int format = AV_PIX_FMT_NONE;
  int full_range = -1;
  int matrix = -1;
};

// The shape of picture a converter's band conversion was checked on.
struct BandShape {
  int width = 0;
  int height = 0;
  int format = AV_PIX_FMT_NONE;
  int full_range = -1;
  int matrix = -1;
  FramePart part = FramePart::kWhole;
  bool operator==(const BandShape&) const = default;
};

// A decoded frame held by its reference, for converting later.
struct DecodedPicture {
  AVFrame* frame = nullptr;
};

// The converters of one judging thread, one for each shape of conversion,
// and what band conversion was checked on.
struct VideoConverter {
  Converter whole;
  Converter field;
  // The bands of a few rows, and the shorter band at the foot of a picture.
  Converter band;
  Converter foot;
  Frame half;
  Frame band_rows;
  Frame check;
  // Band conversion gives the whole conversion's pixels for |checked|, one
  // for each part of a frame.
  BandShape checked[3];
  bool bands_exact[3] = {};
  VideoConverter() = default;
  VideoConverter(const VideoConverter&) = delete;
  VideoConverter& operator=(const VideoConverter&) = delete;
  ~VideoConverter() {
    for (Converter* c : {&whole, &field, &band, &foot})
      sws_freeContext(c->context);
  }
};

// An open recording: demuxer, decoder, the frame last given, its faults.
struct VideoReader {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  // The frame last received from the decoder, kept for video_fields.
  AVFrame* frame = nullptr;
  bool have_frame = false;
  // A packet the decoder could not take yet, sent again before reading on.
  bool packet_pending = false;
  bool draining = false;
  bool ended = false;
  int stream = -1;
  AVRational time_base = {0, 1};
  // The time stamp that counts as 0 ms: the stream's start time, or the
  // first frame's when the stream has none.
  std::int64_t origin = AV_NOPTS_VALUE;
  // The frame period in ms, for a frame that comes with no time stamp.
  std::int64_t period_ms = 0;
  std::int64_t last_ms = 0;
  // The frame last given by next_video_frame, and its converter.
  DecodedFrame current;
  VideoConverter own;
  // Faults: those seen here, and the libraries' error messages about this
  // file, counted by the log hook from the decoder's threads too.
  std::atomic<std::int64_t> faults{0};
  std::atomic<std::int64_t> logged_errors{0};
  mutable std::mutex last_error_mutex;
  std::string last_error;
};

// The words of FFmpeg error |code|.
std::string error_text(int code);

// Counts a fault of |reader|'s file, |text| its last error.
void count_fault(VideoReader& reader, const std::string& text);

#endif  // SCANTAPE_MEDIA_VIDEO_READER_H_
