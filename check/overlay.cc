#include "check/overlay.h"

#include <mutex>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "capture/sampling_grid.h"
#include "companion/whole_file.h"

namespace {

void put(std::vector<std::uint8_t>& image, int x, int y, OverlayColour c) {
  if (x < 0 || x >= kOverlayWidth || y < 0 || y >= kOverlayHeight) return;
  const std::size_t at = (static_cast<std::size_t>(y) * kOverlayWidth +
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
  static std::once_flag once;
  std::call_once(once, [] {
    stbi_write_force_png_filter = kPngFilterNone;
    stbi_write_png_compression_level = kPngCompressionLevel;
  });
}

void append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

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
  return {};
}

CellMark cell_mark(const FrameJudgement& judgement, int cell) {
  if (cell < 0 || cell >= static_cast<int>(kSampledCells))
    return CellMark::kUnsampled;
  const CellJudgement& c = judgement.cells[static_cast<std::size_t>(cell)];
  if (!c.valid) return CellMark::kInvalid;
  if (fragile_cell(c)) return CellMark::kFragile;
  return c.bit ? CellMark::kOne : CellMark::kZero;
}

std::string overlay_legend() {
  return "  white frame    a 1 (green cell)\n"
         "  blue frame     a 0 (black cell)\n"
         "  red frame      an invalid cell (blue or red 128 or more)\n"
         "  amber frame    a fragile cell (a deciding component within 16 "
         "levels of 128)\n"
         "  magenta frame  one of the 8 cells that are never sampled "
         "(992-999)\n";
}

std::vector<std::uint8_t> overlay_image(const std::uint8_t* pixels,
                                        const FrameJudgement& judgement) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kOverlayWidth) *
                                  kOverlayHeight * 3);
  for (int y = 0; y < kCaptureHeight; ++y) {
    const std::uint8_t* row =
        pixels +
        static_cast<std::size_t>(kCaptureHeight - 1 - y) * kCaptureRowBytes;
    for (int x = 0; x < kCaptureWidth; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * kPixelBytes;
      const OverlayColour c = {p[2], p[1], p[0]};
      for (int sy = 0; sy < kOverlayScale; ++sy)
        for (int sx = 0; sx < kOverlayScale; ++sx)
          put(image, x * kOverlayScale + sx, y * kOverlayScale + sy, c);
    }
  }
  const SamplingGrid grid = sampling_grid();
  for (int cell = 0; cell < kGridCells; ++cell) {
    const OverlayColour c = mark_colour(cell_mark(judgement, cell));
    // The block of the judged pixel spans [x0, x0 + scale).
    const int x0 = grid[static_cast<std::size_t>(cell)].x * kOverlayScale;
    const int y0 = grid[static_cast<std::size_t>(cell)].y * kOverlayScale;
    const int low = -kOverlayFrameGap - kOverlayFrameThickness;
    const int high = kOverlayScale + kOverlayFrameGap + kOverlayFrameThickness;
    for (int dy = low; dy < high; ++dy)
      for (int dx = low; dx < high; ++dx) {
        const bool inside =
            dx >= -kOverlayFrameGap && dx < kOverlayScale + kOverlayFrameGap &&
            dy >= -kOverlayFrameGap && dy < kOverlayScale + kOverlayFrameGap;
        if (!inside) put(image, x0 + dx, y0 + dy, c);
      }
  }
  return image;
}

bool write_overlay(const std::string& path, const std::uint8_t* pixels,
                   const FrameJudgement& judgement, std::string& error,
                   const std::vector<std::string>& keep) {
  const std::vector<std::uint8_t> image = overlay_image(pixels, judgement);
  std::vector<std::uint8_t> png;
  set_png_options();
  if (stbi_write_png_to_func(append, &png, kOverlayWidth, kOverlayHeight, 3,
                             image.data(), kOverlayWidth * 3) == 0) {
    error = "the PNG could not be encoded";
    return false;
  }
  return write_whole_file(path, png, keep, error);
}
