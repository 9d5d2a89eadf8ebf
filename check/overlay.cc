/*
 * Draws a judgement onto a picture and saves the result as a PNG. The frame's pixels are copied as
 * enlarged blocks, or recoloured where they lie when drawn in place, then draw_marks() rings the
 * judged pixel of every cell on top. The finished RGB rows are encoded into memory, and the bytes
 * go to write_whole_file() together with the names that must not be overwritten. The encoder's
 * settings are process-wide, so each writer calls set_png_options() before encoding.
 */
#include "check/overlay.h"

#include <mutex>
#include <utility>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "capture/sampling_grid.h"
#include "companion/whole_file.h"

namespace {

// Pixels outside the image are dropped, so a mark near an edge, or one whose mapped position lies
// off the picture, is simply cut and callers need no check of their own.
void put(std::vector<std::uint8_t>& image, int width, int height, int x, int y,
         OverlayColour c) {
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  // Widened before multiplying, so a large frame cannot overflow an int. With width 1280, x 3 and
  // y 2 the pixel starts at byte (2 * 1280 + 3) * 3 = 7689.
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
       static_cast<std::size_t>(x)) *
      3;
  image[at] = c.red;
  image[at + 1] = c.green;
  image[at + 2] = c.blue;
}

// stb_image_write's own settings, set once before the first picture and
// then only read. Trying all five PNG row filters on every row (its
// default) took three quarters of the time of a 1280 x 960 overlay, about
// 0.2 s, for 43.5 KB; no filter takes 60 ms for 60 KB. Compression levels
// below 5 are taken as 5 by stb, and 8, its default, costs 40 % more time
// to save 4 % of the size.
constexpr int kPngFilterNone = 0;
constexpr int kPngCompressionLevel = 5;

void set_png_options() {
  // Captures are checked on several threads, and each may write an overlay. The first caller sets
  // stb's globals while the others wait, so no encoder reads them half set.
  static std::once_flag once;
  std::call_once(once, [] {
    stbi_write_force_png_filter = kPngFilterNone;
    stbi_write_png_compression_level = kPngCompressionLevel;
  });
}

// Receives the encoded bytes from stb; |context| is the vector that the caller passed along with
// this function.
void append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

// overlay_legend() names these colours in words, so the two must change together.
OverlayColour mark_colour(CellMark mark) {
  switch (mark) {
    case CellMark::kOne:
      return {255, 255, 255};  // white
    case CellMark::kZero:
      return {0, 160, 255};  // blue
    case CellMark::kInvalid:
      return {255, 0, 0};  // red
    case CellMark::kFragile:
      return {255, 200, 0};  // amber
    case CellMark::kUnsampled:
      return {255, 0, 255};  // magenta
  }
  // Reached only with a value that is none of the enumerators; the colour is then black.
  return {};
}

CellMark cell_mark(const FrameJudgement& judgement, int cell) {
  // This test must come first: it keeps negative numbers and the unsampled cells from indexing
  // |judgement.cells|.
  if (cell < 0 || cell >= static_cast<int>(kSampledCells))
    return CellMark::kUnsampled;
  const CellJudgement& c = judgement.cells[static_cast<std::size_t>(cell)];
  // Validity goes before fragility, so an invalid cell is red even when a component lies close to
  // the threshold.
  if (!c.valid) return CellMark::kInvalid;
  if (fragile_cell(c)) return CellMark::kFragile;
  return c.bit ? CellMark::kOne : CellMark::kZero;
}

// The limits and cell numbers are plain text here and do not follow the judging code when it
// changes.
std::string overlay_legend() {
  return "  white frame    a 1 (green cell)\n"
         "  blue frame     a 0 (black cell)\n"
         "  red frame      an invalid cell (blue or red 128 or more)\n"
         "  amber frame    a fragile cell (a deciding component within 16 "
         "levels of 128)\n"
         "  magenta frame  one of the 8 cells that are never sampled "
         "(992-999)\n";
}

// check/main.cc draws in place only when this gives 1, because an enlarged overlay does not fit in
// the frame's own bytes.
int frame_overlay_scale(std::int32_t width) {
  return width <= kCaptureWidth ? kOverlayScale : 1;
}

namespace {

// Frames every cell's judged pixel in |image|, rows of RGB pixels |width|
// x |height|, each frame pixel a |scale| x |scale| block.
void draw_marks(std::vector<std::uint8_t>& image, int width, int height,
                const GridGeometry& geometry, const FrameJudgement& judgement,
                int scale) {
  const SamplingGrid grid = sampling_grid();
  // The gap is one frame pixel, as wide as one block.
  const int gap = scale;
  for (int cell = 0; cell < kGridCells; ++cell) {
    const OverlayColour c = mark_colour(cell_mark(judgement, cell));
    // The block of the judged pixel spans [x0, x0 + scale).
    const SamplePoint at = grid[static_cast<std::size_t>(cell)];
    const int x0 = mapped_column(geometry, at.x) * scale;
    const int y0 = mapped_row(geometry, at.y) * scale;
    // At scale 2 the offsets run from -4 to 5, a square of 10 pixels around a hole of 6 (-2 to 3).
    // At scale 1 they run from -3 to 3, a square of 7 around a hole of 3.
    const int low = -gap - kOverlayFrameThickness;
    const int high = scale + gap + kOverlayFrameThickness;
    for (int dy = low; dy < high; ++dy)
      for (int dx = low; dx < high; ++dx) {
        const bool inside =
            dx >= -gap && dx < scale + gap && dy >= -gap && dy < scale + gap;
        if (!inside) put(image, width, height, x0 + dx, y0 + dy, c);
      }
  }
}

bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgb,
               int width, int height, std::string& error,
               const std::vector<std::string>& keep) {
  std::vector<std::uint8_t> png;
  set_png_options();
  // Rows are packed with no padding, so the stride is exactly width * 3 bytes and |rgb| must hold
  // height such rows. Encoding into memory first means a failure here leaves |path| untouched.
  if (stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(),
                             width * 3) == 0) {
    error = "the PNG could not be encoded";
    return false;
  }
  return write_whole_file(path, png, keep, error);
}

}  // namespace

std::vector<std::uint8_t> frame_overlay_image(const FrameView& frame,
                                              const GridGeometry& geometry,
                                              const FrameJudgement& judgement,
                                              int scale) {
  const int width = frame.width * scale;
  const int height = frame.height * scale;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t* p = frame.pixel(x, y);
      // Frame pixels are stored blue, green, red.
      const OverlayColour c = {p[2], p[1], p[0]};
      for (int sy = 0; sy < scale; ++sy)
        for (int sx = 0; sx < scale; ++sx)
          put(image, width, height, x * scale + sx, y * scale + sy, c);
    }
  // The marks come after the picture, which would otherwise paint over them.
  draw_marks(image, width, height, geometry, judgement, scale);
  return image;
}

bool write_frame_overlay_in_place(const std::string& path, Frame& frame,
                                  const GridGeometry& geometry,
                                  const FrameJudgement& judgement,
                                  std::string& error,
                                  const std::vector<std::string>& keep) {
  // Turns blue, green, red into red, green, blue. From here on the frame's view gives wrong
  // colours, even if writing fails, so anything that needs the picture itself, such as the
  // rectified capture, must be made before. The bound i + 2 also copes with an empty buffer.
  for (std::size_t i = 0; i + 2 < frame.bgr.size(); i += 3)
    std::swap(frame.bgr[i], frame.bgr[i + 2]);
  draw_marks(frame.bgr, frame.width, frame.height, geometry, judgement, 1);
  return write_png(path, frame.bgr, frame.width, frame.height, error, keep);
}

std::vector<std::uint8_t> overlay_image(const std::uint8_t* pixels,
                                        const FrameJudgement& judgement) {
  // A default GridGeometry is the grid at rest.
  return frame_overlay_image(capture_view(pixels), GridGeometry{}, judgement,
                             kOverlayScale);
}

bool write_frame_overlay(const std::string& path, const FrameView& frame,
                         const GridGeometry& geometry,
                         const FrameJudgement& judgement, std::string& error,
                         const std::vector<std::string>& keep) {
  // One scale serves both the image and the size given to the encoder; if they differed, the
  // encoder would misread the rows or run past the buffer.
  const int scale = frame_overlay_scale(frame.width);
  return write_png(path, frame_overlay_image(frame, geometry, judgement, scale),
                   frame.width * scale, frame.height * scale, error, keep);
}

bool write_overlay(const std::string& path, const std::uint8_t* pixels,
                   const FrameJudgement& judgement, std::string& error,
                   const std::vector<std::string>& keep) {
  const std::vector<std::uint8_t> image = overlay_image(pixels, judgement);
  std::vector<std::uint8_t> png;
  set_png_options();
  // The fixed size matches the image because a capture is 640 x 480 and overlay_image() enlarges
  // it by kOverlayScale.
  if (stbi_write_png_to_func(append, &png, kOverlayWidth, kOverlayHeight, 3,
                             image.data(), kOverlayWidth * 3) == 0) {
    error = "the PNG could not be encoded";
    return false;
  }
  return write_whole_file(path, png, keep, error);
}
