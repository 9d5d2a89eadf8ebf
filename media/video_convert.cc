// Turning a decoded frame into the judged pixels: full-range BGR at the
// frame's own size, whole, by field (line-doubled) or only the rows a grid
// reads, every one through the one conversion body, convert().

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "media/video_file.h"
#include "media/video_reader.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The alignment of a converted picture's rows, as av_frame_get_buffer
// aligns them for the widest vector code, and the bytes after its last
// row: a conversion writes into both.
constexpr int kTargetAlign = 64;
constexpr std::size_t kTargetPadding = AV_INPUT_BUFFER_PADDING_SIZE;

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

}  // namespace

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
