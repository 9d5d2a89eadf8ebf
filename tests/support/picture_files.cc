/*
 * Turns a simulated frame into the bytes of a picture file in memory. The BMP is laid out field by
 * field, so that row order, pixel size and header can vary. PNG and JPEG go through rgb() for the
 * colour order, then stb_image_write hands its output to append(), which gathers it in a vector. A
 * frame holds 3 bytes a pixel, blue first, with the top row first and no padding.
 */
#include "tests/support/picture_files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb/stb_image_write.h"

namespace {

// BMP fields are stored low byte first; |b| must already reach past the last byte written.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The writer may call this several times for one picture, so each piece goes at the end. |context|
// is the vector given to the writer.
void append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

// The frame's pixels as red, green, blue, as the writer takes them.
std::vector<std::uint8_t> rgb(const SimulatedFrame& frame) {
  std::vector<std::uint8_t> out(frame.pixels.size());
  for (std::size_t i = 0; i + 2 < out.size(); i += 3) {
    out[i] = frame.pixels[i + 2];
    out[i + 1] = frame.pixels[i + 1];
    out[i + 2] = frame.pixels[i];
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> bmp_file(const SimulatedFrame& frame,
                                   const BmpStyle& style) {
  const std::uint32_t info = style.masks ? 124 : 40;
  // Pixels start at byte 54 with the short header, 138 with the long one.
  const std::uint32_t offset = 14 + info;
  const auto pixel_bytes = static_cast<std::uint32_t>(style.bits / 8);
  // Each row is padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
  const std::uint32_t row =
      (static_cast<std::uint32_t>(frame.width) * pixel_bytes + 3) / 4 * 4;
  const std::uint32_t data = row * static_cast<std::uint32_t>(frame.height);
  std::vector<std::uint8_t> b(offset + data, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, offset + data);
  put32(b, 10, offset);
  put32(b, 14, info);
  put32(b, 18, static_cast<std::uint32_t>(frame.width));
  // A negative height marks rows stored top first; the cast keeps its bits, so -2 becomes FE FF FF
  // FF.
  put32(b, 22,
        static_cast<std::uint32_t>(style.top_down ? -frame.height
                                                  : frame.height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<std::uint32_t>(style.bits));
  put32(b, 30, style.masks ? 3 : 0);
  put32(b, 34, data);
  if (style.masks) {
    put32(b, 54, 0x00FF0000);
    put32(b, 58, 0x0000FF00);
    put32(b, 62, 0x000000FF);
  }
  for (int y = 0; y < frame.height; ++y) {
    // Bottom-up with 3 rows, row 0 of the frame lands in stored row 2.
    const int stored = style.top_down ? y : frame.height - 1 - y;
    for (int x = 0; x < frame.width; ++x) {
      const std::size_t from =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
           static_cast<std::size_t>(x)) *
          3;
      const std::size_t to = offset + static_cast<std::size_t>(stored) * row +
                             static_cast<std::size_t>(x) * pixel_bytes;
      for (std::size_t c = 0; c < 3; ++c) b[to + c] = frame.pixels[from + c];
      if (pixel_bytes == 4) b[to + 3] = 0xFF;
    }
  }
  return b;
}

std::vector<std::uint8_t> png_file(const SimulatedFrame& frame) {
  std::vector<std::uint8_t> bytes;
  const std::vector<std::uint8_t> pixels = rgb(frame);
  // The writer can fail after append() has taken some output, so a partial picture is dropped.
  if (!stbi_write_png_to_func(append, &bytes, frame.width, frame.height, 3,
                              pixels.data(), frame.width * 3))
    bytes.clear();
  return bytes;
}

std::vector<std::uint8_t> jpeg_file(const SimulatedFrame& frame, int quality) {
  std::vector<std::uint8_t> bytes;
  const std::vector<std::uint8_t> pixels = rgb(frame);
  if (!stbi_write_jpg_to_func(append, &bytes, frame.width, frame.height, 3,
                              pixels.data(), quality))
    bytes.clear();
  return bytes;
}
