// Opening a recording, choosing and probing its stream within known
// bounds, decoding its frames and telling their fields and times.

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/cpu_count.h"
#include "media/video_file.h"
#include "media/video_reader.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Read errors in a row after which the rest of the file is given up.
constexpr int kMostReadErrorsInARow = 32;
// Decoder errors in a row, with no frame between, after which the rest of
// the file is given up.
constexpr int kMostDecodeErrorsInARow = 1024;
constexpr AVRational kMilliseconds = {1, 1000};
// The most of a file that probing its stream reads, in bytes and in
// seconds of its time line: FFmpeg's defaults, fixed here so that opening a
// recording holds a known amount of memory whatever the library's build.
constexpr std::int64_t kMostProbeBytes = 5'000'000;
constexpr std::int64_t kMostProbeSeconds = 5;

void note_error(VideoReader& reader, const std::string& text) {
  std::lock_guard<std::mutex> lock(reader.last_error_mutex);
  reader.last_error = text;
}

}  // namespace

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0)
    return "unknown error " + std::to_string(code);
  return text;
}

void count_fault(VideoReader& reader, const std::string& text) {
  reader.faults.fetch_add(1);
  note_error(reader, text);
}

namespace {

// The reader a log message is about: the one whose format or codec context
// logs it. The decoder's frame threads log through copies of the codec
// context, which carry the same |opaque|.
VideoReader* reader_of(void* context) {
  if (context == nullptr) return nullptr;
  const AVClass* logging_class = *static_cast<const AVClass* const*>(context);
  if (logging_class == avformat_get_class())
    return static_cast<VideoReader*>(
        static_cast<AVFormatContext*>(context)->opaque);
  if (logging_class == avcodec_get_class())
    return static_cast<VideoReader*>(
        static_cast<AVCodecContext*>(context)->opaque);
  return nullptr;
}

// The libraries' log, which is process-wide: every message of every open
// file comes here, from any thread. Error-level messages are counted on
// the file they are about (a file that ends early is reported nowhere
// else); nothing is ever printed, so the libraries never write to the
// terminal on their own.
void log_hook(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  VideoReader* reader = reader_of(context);
  if (reader == nullptr) return;
  reader->logged_errors.fetch_add(1);
  char line[512] = {};
  int print_prefix = 0;
  av_log_format_line2(context, level, format, arguments, line, sizeof line,
                      &print_prefix);
  std::size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
    line[--length] = '\0';
  note_error(*reader, line);
}

// Installs log_hook once for the process: the one piece of global state of
// the video reader, the libraries' own log callback.
void install_log_hook() {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(log_hook); });
}

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) +
         " pixels, larger than " + std::to_string(kMostFrameWidth) + " x " +
         std::to_string(kMostFrameHeight);
}

// A single image opened as a video: the image2 demuxer and its *_pipe
// relatives (bmp_pipe, png_pipe, jpeg_pipe...).
bool image_demuxer(const char* name) {
  const std::string demuxer = name;
  const std::string pipe = "_pipe";
  return demuxer == "image2" || (demuxer.size() > pipe.size() &&
                                 demuxer.compare(demuxer.size() - pipe.size(),
                                                 pipe.size(), pipe) == 0);
}

bool attached_picture(const AVStream& stream) {
  return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// True when the file announces a video stream that can be read, or does not
// tell the sizes yet; false, with the first size named, when every video
// stream it announces is too large.
bool announced_sizes_acceptable(const AVFormatContext& format,
                                std::string& reason) {
  bool too_large = false;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& stream = *format.streams[i];
    const AVCodecParameters& parameters = *stream.codecpar;
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || attached_picture(stream))
      continue;
    if (parameters.width <= 0 || parameters.height <= 0 ||
        frame_size_acceptable(parameters.width, parameters.height))
      return true;
    if (!too_large) reason = size_text(parameters.width, parameters.height);
    too_large = true;
  }
  return !too_large;
}

// Has the demuxer skip the packets of every stream but |kept| (of none
// when |kept| is no stream's index).
void discard_all_but(AVFormatContext& format, int kept) {
  if (kept < 0) return;
  for (unsigned i = 0; i < format.nb_streams; ++i)
    if (static_cast<int>(i) != kept) format.streams[i]->discard = AVDISCARD_ALL;
}

// Leaves every stream but |kept| out of probing: the demuxer skips its
// packets, and it is made a data stream of no codec, for which probing
// opens no decoder (some hundred kilobytes each for H.264) and waits for
// nothing, so that it ends once |kept| is known, as for a file of one
// stream. Nothing reads those streams after. Does nothing when |kept| is
// no stream's index.
void skip_for_probing(AVFormatContext& format, int kept) {
  discard_all_but(format, kept);
  if (kept < 0) return;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    if (static_cast<int>(i) == kept) continue;
    format.streams[i]->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    format.streams[i]->codecpar->codec_id = AV_CODEC_ID_NONE;
  }
}

std::int64_t frame_time_ms(VideoReader& reader, const AVFrame& frame) {
  const std::int64_t stamp = frame.best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) return reader.last_ms + reader.period_ms;
  if (reader.origin == AV_NOPTS_VALUE) reader.origin = stamp;
  return av_rescale_q_rnd(
      stamp - reader.origin, reader.time_base, kMilliseconds,
      static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Gives the frame just received, not converted, its reference moved to
// |out|; false when it cannot be given.
bool take_frame(VideoReader& reader, DecodedFrame& out) {
  AVFrame& frame = *reader.frame;
  if ((frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
      frame.decode_error_flags != 0)
    count_fault(reader, "a frame decoded with errors");
  if (!frame_size_acceptable(frame.width, frame.height)) {
    count_fault(reader, "a frame of " + size_text(frame.width, frame.height));
    av_frame_unref(&frame);
    return false;
  }
  if (av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format)) ==
      nullptr) {
    count_fault(reader, "frame of an unknown pixel format");
    av_frame_unref(&frame);
    return false;
  }
  out.time_ms = frame_time_ms(reader, frame);
  out.interlaced = frame.interlaced_frame != 0;
  out.width = frame.width;
  out.height = frame.height;
  reader.last_ms = out.time_ms;
  av_frame_unref(out.picture->frame);
  av_frame_move_ref(out.picture->frame, &frame);
  return true;
}

// Feeds the decoder the next packet of the stream, or, at its end, the
// request to give out the frames it still holds.
void feed_decoder(VideoReader& reader) {
  int read_errors = 0;
  for (;;) {
    if (!reader.packet_pending) {
      const int read = av_read_frame(reader.format, reader.packet);
      if (read < 0) {
        const bool at_end =
            read == AVERROR_EOF ||
            (reader.format->pb != nullptr && avio_feof(reader.format->pb) != 0);
        if (read != AVERROR_EOF) count_fault(reader, error_text(read));
        if (!at_end && ++read_errors < kMostReadErrorsInARow) continue;
        avcodec_send_packet(reader.codec, nullptr);
        reader.draining = true;
        return;
      }
      read_errors = 0;
      if (reader.packet->stream_index != reader.stream) {
        av_packet_unref(reader.packet);
        continue;
      }
    }
    const int sent = avcodec_send_packet(reader.codec, reader.packet);
    if (sent == AVERROR(EAGAIN)) {
      reader.packet_pending = true;
      return;
    }
    reader.packet_pending = false;
    av_packet_unref(reader.packet);
    if (sent < 0) count_fault(reader, error_text(sent));
    return;
  }
}

}  // namespace

void VideoReaderRelease::operator()(VideoReader* reader) const {
  if (reader == nullptr) return;
  reader->current.picture.reset();
  av_frame_free(&reader->frame);
  av_packet_free(&reader->packet);
  // Joins the decoder's threads: no message about this reader comes after.
  avcodec_free_context(&reader->codec);
  avformat_close_input(&reader->format);
  delete reader;
}

bool video_supported() { return true; }

VideoHandle open_video(const std::string& path, std::string& reason) {
  install_log_hook();
  VideoHandle reader(new VideoReader);
  reader->format = avformat_alloc_context();
  reader->packet = av_packet_alloc();
  reader->frame = av_frame_alloc();
  if (reader->format == nullptr || reader->packet == nullptr ||
      reader->frame == nullptr) {
    reason = error_text(AVERROR(ENOMEM));
    return nullptr;
  }
  reader->format->opaque = reader.get();
  // Probing reads and decodes at most this much of the file.
  reader->format->probesize = kMostProbeBytes;
  reader->format->max_analyze_duration = kMostProbeSeconds * AV_TIME_BASE;
  // On failure the library frees the context and clears the pointer.
  const int opened =
      avformat_open_input(&reader->format, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    reason = error_text(opened);
    return nullptr;
  }
  if (image_demuxer(reader->format->iformat->name)) {
    reason = "a single image, not a video";
    return nullptr;
  }
  if (!announced_sizes_acceptable(*reader->format, reason)) return nullptr;

  // The best video stream the header announces is the only one probed:
  // a file of three hundred streams then costs what a file of one does.
  const int announced = av_find_best_stream(reader->format, AVMEDIA_TYPE_VIDEO,
                                            -1, -1, nullptr, 0);
  skip_for_probing(*reader->format, announced);

  // Probing decodes a few frames: never one larger than a companion reads.
  const std::string most_pixels = std::to_string(
      static_cast<std::int64_t>(kMostFrameWidth) * kMostFrameHeight);
  const unsigned streams = reader->format->nb_streams;
  std::vector<AVDictionary*> options(streams, nullptr);
  for (AVDictionary*& stream_options : options)
    av_dict_set(&stream_options, "max_pixels", most_pixels.c_str(), 0);
  const int probed = avformat_find_stream_info(
      reader->format, streams > 0 ? options.data() : nullptr);
  for (AVDictionary*& stream_options : options) av_dict_free(&stream_options);
  if (probed < 0) {
    reason = error_text(probed);
    return nullptr;
  }

  const AVCodec* decoder = nullptr;
  const int best = av_find_best_stream(reader->format, AVMEDIA_TYPE_VIDEO,
                                       announced, -1, &decoder, 0);
  // A cover picture of a sound file is no recording.
  if (best == AVERROR_STREAM_NOT_FOUND ||
      (best >= 0 && attached_picture(*reader->format->streams[best]))) {
    reason = "no video stream";
    return nullptr;
  }
  if (best == AVERROR_DECODER_NOT_FOUND || (best >= 0 && decoder == nullptr)) {
    reason = "no decoder for its video stream";
    return nullptr;
  }
  if (best < 0) {
    reason = error_text(best);
    return nullptr;
  }
  AVStream& stream = *reader->format->streams[best];
  const AVCodecParameters& parameters = *stream.codecpar;
  if (parameters.width > 0 && parameters.height > 0 &&
      !frame_size_acceptable(parameters.width, parameters.height)) {
    reason = size_text(parameters.width, parameters.height);
    return nullptr;
  }
  reader->stream = best;
  // Streams found while probing a file with no header are skipped too.
  discard_all_but(*reader->format, best);
  reader->time_base = stream.time_base;
  reader->origin = stream.start_time;
  const AVRational rate = av_guess_frame_rate(reader->format, &stream, nullptr);
  if (rate.num > 0 && rate.den > 0)
    reader->period_ms = av_rescale_q(1, av_inv_q(rate), kMilliseconds);

  reader->current.picture = new_decoded_picture();
  if (!reader->current.picture) {
    reason = error_text(AVERROR(ENOMEM));
    return nullptr;
  }
  reader->codec = avcodec_alloc_context3(decoder);
  if (reader->codec == nullptr) {
    reason = error_text(AVERROR(ENOMEM));
    return nullptr;
  }
  const int copied = avcodec_parameters_to_context(reader->codec, &parameters);
  if (copied < 0) {
    reason = error_text(copied);
    return nullptr;
  }
  reader->codec->opaque = reader.get();
  reader->codec->pkt_timebase = stream.time_base;
  // libavcodec's own threads, by frame and by slice: each frame thread
  // keeps a frame in flight, so their number bounds the memory decoding
  // takes, whatever the machine's cores.
  reader->codec->thread_count = static_cast<int>(video_decode_threads(
      parameters.width, parameters.height, usable_cpu_count()));
  reader->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  reader->codec->max_pixels =
      static_cast<std::int64_t>(kMostFrameWidth) * kMostFrameHeight;
  const int decoding = avcodec_open2(reader->codec, decoder, nullptr);
  if (decoding < 0) {
    reason = error_text(decoding);
    return nullptr;
  }
  return reader;
}

bool next_decoded_frame(VideoReader& reader, DecodedFrame& frame) {
  int errors_in_a_row = 0;
  while (!reader.ended) {
    const int received = avcodec_receive_frame(reader.codec, reader.frame);
    if (received == 0) {
      if (take_frame(reader, frame)) return true;
      continue;
    }
    if (received == AVERROR_EOF) break;
    if (received != AVERROR(EAGAIN)) {
      count_fault(reader, error_text(received));
      if (++errors_in_a_row >= kMostDecodeErrorsInARow) break;
    }
    if (!reader.draining)
      feed_decoder(reader);
    else if (received == AVERROR(EAGAIN))
      break;
  }
  reader.ended = true;
  return false;
}

bool next_video_frame(VideoReader& reader, VideoFrame& frame) {
  reader.have_frame = false;
  while (next_decoded_frame(reader, reader.current)) {
    if (!convert_decoded_frame(reader, reader.own, reader.current,
                               frame.picture))
      continue;
    reader.have_frame = true;
    frame.time_ms = reader.current.time_ms;
    frame.interlaced = reader.current.interlaced;
    return true;
  }
  return false;
}

bool video_fields(VideoReader& reader, VideoFields& fields) {
  if (!reader.have_frame) return false;
  return convert_decoded_fields(reader, reader.own, reader.current, fields);
}

void DecodedPictureRelease::operator()(DecodedPicture* picture) const {
  if (picture == nullptr) return;
  av_frame_free(&picture->frame);
  delete picture;
}

DecodedPictureHandle new_decoded_picture() {
  DecodedPictureHandle picture(new DecodedPicture);
  picture->frame = av_frame_alloc();
  if (picture->frame == nullptr) return nullptr;
  return picture;
}

std::int64_t video_decode_errors(const VideoReader& reader) {
  return reader.faults.load() + reader.logged_errors.load();
}

std::string video_last_error(const VideoReader& reader) {
  std::lock_guard<std::mutex> lock(reader.last_error_mutex);
  return reader.last_error;
}
