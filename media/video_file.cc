#include "media/video_file.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/cpu_count.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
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
// The alignment of a converted picture's rows, as av_frame_get_buffer
// aligns them for the widest vector code, and the bytes after its last
// row: a conversion writes into both.
constexpr int kTargetAlign = 64;
constexpr std::size_t kTargetPadding = AV_INPUT_BUFFER_PADDING_SIZE;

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

}  // namespace

struct DecodedPicture {
  AVFrame* frame = nullptr;
};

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

namespace {

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0)
    return "unknown error " + std::to_string(code);
  return text;
}

void note_error(VideoReader& reader, const std::string& text) {
  std::lock_guard<std::mutex> lock(reader.last_error_mutex);
  reader.last_error = text;
}

void count_fault(VideoReader& reader, const std::string& text) {
  reader.faults.fetch_add(1);
  note_error(reader, text);
}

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

bool yuv_format(const AVPixFmtDescriptor& descriptor) {
  return descriptor.nb_components >= 3 &&
         (descriptor.flags & AV_PIX_FMT_FLAG_RGB) == 0;
}

// 1 when the frame's levels span 0 to 255, 0 for limited range (16 to 235).
// Unspecified is limited for YUV, except the yuvj* formats, which are full;
// RGB and grey pictures are full.
int full_range(const AVFrame& frame, const AVPixFmtDescriptor& descriptor) {
  if (frame.color_range == AVCOL_RANGE_JPEG) return 1;
  if (frame.color_range == AVCOL_RANGE_MPEG) return 0;
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return 1;
    default:
      return yuv_format(descriptor) ? 0 : 1;
  }
}

// The YUV matrix of the frame, as swscale names it: BT.709 when the stream
// says so, BT.601 when it says so or says nothing.
int matrix(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

// Converts the picture of |data|/|linesize| (|width| x |height| of the
// frame's format) into |out| as full-range BGR, following the frame's range
// and matrix. False when swscale cannot.
bool convert(VideoReader& reader, Converter& converter, const AVFrame& frame,
             const std::uint8_t* const data[4], const int linesize[4],
             int height, Frame& out) {
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (descriptor == nullptr) {
    count_fault(reader, "frame of an unknown pixel format");
    return false;
  }
  const int range = full_range(frame, *descriptor);
  const int space = matrix(frame);
  if (converter.context == nullptr || converter.width != frame.width ||
      converter.height != height || converter.format != frame.format ||
      converter.full_range != range || converter.matrix != space) {
    sws_freeContext(converter.context);
    converter = Converter{};
    converter.context = sws_getContext(frame.width, height,
                                       static_cast<AVPixelFormat>(frame.format),
                                       frame.width, height, AV_PIX_FMT_BGR24,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (converter.context == nullptr) {
      count_fault(reader, std::string("no conversion of ") + descriptor->name +
                              " pictures to BGR");
      return false;
    }
    int* table = nullptr;
    int* inverse = nullptr;
    int source_range = 0;
    int target_range = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // The matrix and range matter only for a YUV or grey source; swscale
    // refuses them for others.
    if (sws_getColorspaceDetails(converter.context, &inverse, &source_range,
                                 &table, &target_range, &brightness, &contrast,
                                 &saturation) >= 0)
      sws_setColorspaceDetails(converter.context, sws_getCoefficients(space),
                               range, table, 1, brightness, contrast,
                               saturation);
    converter.width = frame.width;
    converter.height = height;
    converter.format = frame.format;
    converter.full_range = range;
    converter.matrix = space;
  }
  out.width = frame.width;
  out.height = height;
  // swscale's vector code writes whole blocks of pixels: past the last
  // pixel of a row into the row's alignment, past the last row into the
  // padding. The target is laid out as FFmpeg lays out its own pictures,
  // then its rows are closed up in place into the Frame's rows.
  const int target_bytes = av_image_get_buffer_size(
      AV_PIX_FMT_BGR24, frame.width, height, kTargetAlign);
  if (target_bytes < 0) {
    count_fault(reader, error_text(target_bytes));
    return false;
  }
  out.bgr.resize(static_cast<std::size_t>(target_bytes) + kTargetPadding);
  std::uint8_t* target[4] = {};
  int target_linesize[4] = {};
  if (av_image_fill_arrays(target, target_linesize, out.bgr.data(),
                           AV_PIX_FMT_BGR24, frame.width, height,
                           kTargetAlign) < 0 ||
      sws_scale(converter.context, data, linesize, 0, height, target,
                target_linesize) != height) {
    count_fault(reader, "a frame could not be converted to BGR");
    return false;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 3;
  const auto stride = static_cast<std::size_t>(target_linesize[0]);
  if (stride != row_bytes)
    for (std::size_t y = 1; y < static_cast<std::size_t>(height); ++y)
      std::memmove(out.bgr.data() + y * row_bytes, out.bgr.data() + y * stride,
                   row_bytes);
  // Shrinking keeps the capacity: the next picture of this shape is
  // converted into the same buffer.
  out.bgr.resize(row_bytes * static_cast<std::size_t>(height));
  return true;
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

// The planes of one field of |frame| as a picture of half the height: every
// other line of each plane, its own chroma rows included. False when the
// frame's chroma rows do not split into the fields.
bool field_planes(const AVFrame& frame, const AVPixFmtDescriptor& descriptor,
                  bool bottom, const std::uint8_t* data[4], int linesize[4],
                  int& height) {
  const bool palette = (descriptor.flags & AV_PIX_FMT_FLAG_PAL) != 0;
  height = bottom ? frame.height / 2 : (frame.height + 1) / 2;
  for (int plane = 0; plane < 4; ++plane) {
    data[plane] = nullptr;
    linesize[plane] = 0;
  }
  for (int plane = 0; plane < 4 && frame.data[plane] != nullptr; ++plane) {
    data[plane] = frame.data[plane];
    linesize[plane] = frame.linesize[plane];
    if (palette && plane == 1) continue;
    // A plane's rows, and the rows of its field the conversion reads.
    const int shift = plane == 1 || plane == 2 ? descriptor.log2_chroma_h : 0;
    const int rows = AV_CEIL_RSHIFT(frame.height, shift);
    const int field_rows = (rows - (bottom ? 1 : 0) + 1) / 2;
    if (AV_CEIL_RSHIFT(height, shift) > field_rows) return false;
    if (bottom) data[plane] += linesize[plane];
    linesize[plane] *= 2;
  }
  return true;
}

// Line-doubles the field picture |half| into |out| of |frame|'s size: frame
// rows 2k and 2k + 1 both show the field's row k.
void line_double(const AVFrame& frame, const Frame& half, Frame& out) {
  out.width = frame.width;
  out.height = frame.height;
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 3;
  out.bgr.resize(row_bytes * static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    const int source = std::min(y / 2, half.height - 1);
    std::memcpy(out.bgr.data() + row_bytes * static_cast<std::size_t>(y),
                half.bgr.data() + row_bytes * static_cast<std::size_t>(source),
                row_bytes);
  }
}

// Converts one field of |frame| into |out|, line-doubled.
bool convert_field(VideoReader& reader, VideoConverter& converter,
                   const AVFrame& frame, bool bottom, Frame& out) {
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (descriptor == nullptr || frame.height < 2) return false;
  const std::uint8_t* data[4] = {};
  int linesize[4] = {};
  int height = 0;
  if (!field_planes(frame, *descriptor, bottom, data, linesize, height))
    return false;
  if (!convert(reader, converter.field, frame, data, linesize, height,
               converter.half))
    return false;
  line_double(frame, converter.half, out);
  return true;
}

// Converts |part| of |frame| whole into |out|.
bool convert_part(VideoReader& reader, VideoConverter& converter,
                  const AVFrame& frame, FramePart part, Frame& out) {
  if (part == FramePart::kWhole)
    return convert(reader, converter.whole, frame, frame.data, frame.linesize,
                   frame.height, out);
  return convert_field(reader, converter, frame,
                       part == FramePart::kBottomField, out);
}

// Converts the source rows that |rows| (rows of |out|, line-doubled for a
// field) show, each in a band of 2 A rows around it that starts on a chroma
// row (A the rows a chroma row covers, at least 2), into |out|.
bool convert_bands(VideoReader& reader, VideoConverter& converter,
                   const AVFrame& frame, FramePart part,
                   const std::vector<std::int32_t>& rows, Frame& out) {
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (descriptor == nullptr) return false;
  const std::uint8_t* data[4] = {};
  int linesize[4] = {};
  int height = frame.height;
  if (part == FramePart::kWhole) {
    for (int plane = 0; plane < 4; ++plane) {
      data[plane] = frame.data[plane];
      linesize[plane] = frame.linesize[plane];
    }
  } else if (frame.height < 2 ||
             !field_planes(frame, *descriptor, part == FramePart::kBottomField,
                           data, linesize, height)) {
    return false;
  }
  const int align =
      1 << std::max(1, static_cast<int>(descriptor->log2_chroma_h));
  const int band = 2 * align;
  if (height < band) return false;
  const bool palette = (descriptor->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  out.width = frame.width;
  out.height = frame.height;
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 3;
  out.bgr.resize(row_bytes * static_cast<std::size_t>(frame.height));
  for (const std::int32_t row : rows) {
    if (row < 0 || row >= frame.height) return false;
    const int source =
        part == FramePart::kWhole ? row : std::min(row / 2, height - 1);
    int start = std::max(0, source - 1) / align * align;
    int rows_here = band;
    if (start + band > height) rows_here = height - start;
    const std::uint8_t* band_data[4] = {};
    for (int plane = 0; plane < 4 && data[plane] != nullptr; ++plane) {
      band_data[plane] = data[plane];
      if (palette && plane == 1) continue;
      const int shift =
          plane == 1 || plane == 2 ? descriptor->log2_chroma_h : 0;
      band_data[plane] +=
          static_cast<std::ptrdiff_t>(start >> shift) * linesize[plane];
    }
    Converter& context = rows_here == band ? converter.band : converter.foot;
    if (!convert(reader, context, frame, band_data, linesize, rows_here,
                 converter.band_rows))
      return false;
    std::memcpy(out.bgr.data() + row_bytes * static_cast<std::size_t>(row),
                converter.band_rows.bgr.data() +
                    row_bytes * static_cast<std::size_t>(source - start),
                row_bytes);
  }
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

void VideoConverterRelease::operator()(VideoConverter* converter) const {
  delete converter;
}

VideoConverterHandle new_video_converter() {
  return VideoConverterHandle(new VideoConverter);
}

bool convert_decoded_frame(VideoReader& reader, VideoConverter& converter,
                           const DecodedFrame& frame, Frame& out) {
  return convert_decoded_part(reader, converter, frame, FramePart::kWhole, out);
}

bool convert_decoded_fields(VideoReader& reader, VideoConverter& converter,
                            const DecodedFrame& frame, VideoFields& fields) {
  if (!frame.picture || frame.picture->frame->data[0] == nullptr) return false;
  const AVFrame& picture = *frame.picture->frame;
  return convert_field(reader, converter, picture, false, fields.top) &&
         convert_field(reader, converter, picture, true, fields.bottom);
}

bool decoded_frame_has_fields(const DecodedFrame& frame) {
  if (!frame.interlaced || !frame.picture ||
      frame.picture->frame->data[0] == nullptr)
    return false;
  const AVFrame& picture = *frame.picture->frame;
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  if (descriptor == nullptr || picture.height < 2) return false;
  const std::uint8_t* data[4] = {};
  int linesize[4] = {};
  int height = 0;
  return field_planes(picture, *descriptor, false, data, linesize, height) &&
         field_planes(picture, *descriptor, true, data, linesize, height);
}

bool convert_decoded_part(VideoReader& reader, VideoConverter& converter,
                          const DecodedFrame& frame, FramePart part,
                          Frame& out) {
  if (!frame.picture || frame.picture->frame->data[0] == nullptr) return false;
  return convert_part(reader, converter, *frame.picture->frame, part, out);
}

bool convert_decoded_rows(VideoReader& reader, VideoConverter& converter,
                          const DecodedFrame& frame, FramePart part,
                          const std::vector<std::int32_t>& rows, Frame& out) {
  if (!frame.picture || frame.picture->frame->data[0] == nullptr) return false;
  const AVFrame& picture = *frame.picture->frame;
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  if (descriptor == nullptr) return false;
  BandShape shape;
  shape.width = picture.width;
  shape.height = picture.height;
  shape.format = picture.format;
  shape.full_range = full_range(picture, *descriptor);
  shape.matrix = matrix(picture);
  shape.part = part;
  const auto k = static_cast<std::size_t>(part);
  bool& exact = converter.bands_exact[k];
  if (shape == converter.checked[k]) {
    if (!exact) return convert_part(reader, converter, picture, part, out);
    return convert_bands(reader, converter, picture, part, rows, out);
  }
  // A new shape: the bands are compared with the whole conversion, row by
  // row, before they are trusted.
  if (!convert_part(reader, converter, picture, part, out)) return false;
  converter.checked[k] = shape;
  exact =
      convert_bands(reader, converter, picture, part, rows, converter.check);
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
  for (const std::int32_t row : rows) {
    if (!exact) break;
    const std::size_t at = row_bytes * static_cast<std::size_t>(row);
    exact = std::memcmp(out.bgr.data() + at, converter.check.bgr.data() + at,
                        row_bytes) == 0;
  }
  converter.check = Frame{};
  return true;
}

bool converts_in_bands(const VideoConverter& converter, FramePart part) {
  const auto k = static_cast<std::size_t>(part);
  return converter.checked[k].width != 0 && converter.bands_exact[k];
}

std::int64_t video_decode_errors(const VideoReader& reader) {
  return reader.faults.load() + reader.logged_errors.load();
}

std::string video_last_error(const VideoReader& reader) {
  std::lock_guard<std::mutex> lock(reader.last_error_mutex);
  return reader.last_error;
}
