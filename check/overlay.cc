/*
 * Draws a judged frame as an RGB picture with a mark around each cell's judged pixel and a legend
 * strip below, and writes it as a PNG. The geometry overloads turn their grid into a camera map,
 * so one set of drawing code serves both. The order is picture, lattice (for a map that is not
 * axis-aligned), marks, legend, each painting over what came before. All drawing goes through
 * put(), which clips at the bounds it is given. The PNG is encoded in memory and handed to
 * write_whole_file(), after set_png_options() has set the encoder's globals.
 */
#include "check/overlay.h"

#include <algorithm>
#include <mutex>
#include <utility>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "capture/sampling_grid.h"
#include "companion/whole_file.h"

namespace {

// Pixels outside |width| x |height| are dropped, so callers may draw shapes that hang over an
// edge. The buffer must hold at least |height| rows of |width| RGB pixels; it may hold more, and a
// smaller |height| then protects the rows below.
void put(std::vector<std::uint8_t>& image, int width, int height, int x, int y,
         OverlayColour c) {
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  // Widened before multiplying, so that the offset into a large picture does not overflow an int.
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

// The two settings are globals of stb_image_write. call_once() lets overlays be written from
// several threads without a race on them, provided each writer calls this before it encodes.
void set_png_options() {
  static std::once_flag once;
  std::call_once(once, [] {
    stbi_write_force_png_filter = kPngFilterNone;
    stbi_write_png_compression_level = kPngCompressionLevel;
  });
}

// The callback stb_image_write hands its encoded bytes to; |context| is the vector given to
// stbi_write_png_to_func(). Bytes are added at the end, so the vector must start empty.
void append(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind of mark is not handled. The
// return after it serves values outside the enumeration and gives black.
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

// draw_text() draws these words from kGlyphs, which holds just the letters used here. A new word
// may need new glyphs, or its missing letters come out as blanks.
const char* mark_label(CellMark mark) {
  switch (mark) {
    case CellMark::kOne:
      return "1";
    case CellMark::kZero:
      return "0";
    case CellMark::kInvalid:
      return "INVALID";
    case CellMark::kFragile:
      return "FRAGILE";
    case CellMark::kUnsampled:
      return "NOT SAMPLED";
  }
  return "";
}

// The tests run from strongest to weakest: an invalid cell is marked so even if it is also
// fragile, and a fragile one hides its bit. The range test comes first because it guards the index
// into |judgement.cells|; a negative number is answered as unsampled too.
CellMark cell_mark(const FrameJudgement& judgement, int cell) {
  if (cell < 0 || cell >= static_cast<int>(kSampledCells))
    return CellMark::kUnsampled;
  const CellJudgement& c = judgement.cells[static_cast<std::size_t>(cell)];
  if (!c.valid) return CellMark::kInvalid;
  if (fragile_cell(c)) return CellMark::kFragile;
  return c.bit ? CellMark::kOne : CellMark::kZero;
}

// The limits 128, 16 and 992-999 are written out in the text, not taken from constants, so a
// change to what cell_mark() goes by has to be repeated here by hand.
std::string overlay_legend() {
  return "  white frame    a 1 (green cell)\n"
         "  blue frame     a 0 (black cell)\n"
         "  red frame      an invalid cell (blue or red 128 or more)\n"
         "  amber frame    a fragile cell (a deciding component within 16 "
         "levels of 128)\n"
         "  magenta frame  one of the 8 cells that are never sampled "
         "(992-999)\n"
         "Each frame has a black edge outside its colour; the strip under "
         "the\npicture repeats this legend.\n";
}

int frame_overlay_scale(std::int32_t width) {
  // Besides needing no enlargement for wide frames, this keeps a width of 0 out of the division
  // below.
  if (width <= 0 || width >= kOverlayLeastWidth) return 1;
  // Division rounded up, then capped. A width of 720 gives 1999 / 720 = 2, 300 gives 1579 / 300 =
  // 5, and 100 gives 13, which is cut to 8.
  return std::min((kOverlayLeastWidth + width - 1) / width, kMostOverlayScale);
}

namespace {

// Frames every cell's judged pixel in |image|, rows of RGB pixels |width|
// x |height|, each frame pixel a |scale| x |scale| block.
void draw_marks(std::vector<std::uint8_t>& image, int width, int height,
                const CameraMap& map, const FrameJudgement& judgement,
                int scale) {
  const SamplingGrid grid = sampling_grid();
  // The gap is one frame pixel, as wide as one block.
  const int gap = scale;
  // Overlay pixels from the judged block's edge: the gap, the colour, the
  // edge.
  const int colour_end = gap + kOverlayFrameThickness;
  // At scale 2 the gap ends at distance 2, the colour at 4 and the edge at 5, so a mark is 2 + 2 *
  // 5 = 12 overlay pixels across. At scale 1 the limits are 1, 3 and 4, and a mark is 9 across.
  const int edge_end = colour_end + kOverlayEdgeThickness;
  // Runs over all cells, the unsampled ones included. Where marks overlap, the cell with the
  // higher number is on top.
  for (int cell = 0; cell < kGridCells; ++cell) {
    const OverlayColour c = mark_colour(cell_mark(judgement, cell));
    // The block of the judged pixel spans [x0, x0 + scale).
    const SamplePoint at = grid[static_cast<std::size_t>(cell)];
    // The pixels mapped_column() and mapped_row() give, for a grid.
    std::int32_t px = 0, py = 0;
    map_pixel(map, at.x, at.y, width, height, px, py);
    const int x0 = px * scale;
    const int y0 = py * scale;
    // How far (dx, dy) lies outside the judged block, in overlay pixels.
    const auto distance = [scale](int d) {
      // Counts from 1 just outside the block on either side: at scale 2, d = -1 and d = 2 both
      // give 1, while 0 and 1 are inside and give 0.
      return d < 0 ? -d : d >= scale ? d - scale + 1 : 0;
    };
    for (int dy = -edge_end; dy < scale + edge_end; ++dy)
      for (int dx = -edge_end; dx < scale + edge_end; ++dx) {
        // The larger of the two distances makes the rings square, corners included.
        const int away = std::max(distance(dx), distance(dy));
        // The judged block and the gap keep the frame's own pixels, so that what was judged can
        // still be seen.
        if (away <= gap) continue;
        put(image, width, height, x0 + dx, y0 + dy,
            away <= colour_end ? c : kOverlayEdgeColour);
      }
  }
}

// A camera map's lattice: every edge between rows and between columns of
// cells, and the cell area's outline, drawn as the map bends them.
void draw_lattice(std::vector<std::uint8_t>& image, int width, int height,
                  const CameraMap& map, int scale) {
  // Draws one edge given in canonical coordinates. Points are spaced evenly there and mapped one
  // by one, so the line bends with the map; joining the two mapped ends would draw it straight. An
  // edge with an end that cannot be mapped is left out whole.
  const auto line = [&](MapPoint from, MapPoint to) {
    MapPoint a, b;
    if (!map_point(map, from, a) || !map_point(map, to, b)) return;
    const double length = std::hypot(b.x - a.x, b.y - a.y) * scale;
    // About one step for each overlay pixel between the mapped ends, which leaves hardly a hole in
    // the line: a distance of 100.7 gives 100 steps. The minimum of 2 keeps the division by
    // |steps| valid for very short edges.
    const int steps = std::max(2, static_cast<int>(length));
    for (int i = 0; i <= steps; ++i) {
      const double f = static_cast<double>(i) / steps;
      MapPoint p;
      if (!map_point(
              map, {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)},
              p))
        continue;
      // Tested before the casts, since converting a double that does not fit an int is undefined.
      // Written as a negation so that a NaN, for which every comparison is false, is skipped as
      // well.
      if (!(p.x >= 0 && p.y >= 0 && p.x * scale < width &&
            p.y * scale < height))
        continue;
      put(image, width, height, static_cast<int>(p.x * scale),
          static_cast<int>(p.y * scale), kOverlayLatticeColour);
    }
  };
  const double left = kCanonicalGridLeft, top = kCanonicalGridTop;
  const double right = left + kGridColumns * kCanonicalCellWidth;
  const double bottom = top + kGridRows * kCanonicalCellHeight;
  // One line more than there are columns, as both outer edges are drawn; the same holds for the
  // rows below.
  for (int c = 0; c <= kGridColumns; ++c) {
    const double x = left + c * kCanonicalCellWidth;
    line({x, top}, {x, bottom});
  }
  for (int r = 0; r <= kGridRows; ++r) {
    const double y = top + r * kCanonicalCellHeight;
    line({left, y}, {right, y});
  }
}

// The legend's letters, 5 x 7, each row's bits from the left (bit 4) on.
struct Glyph {
  char letter;
  std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'L', {16, 16, 16, 16, 16, 16, 31}}, {'M', {17, 27, 21, 21, 17, 17, 17}},
    {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},
};
constexpr int kGlyphWidth = 5, kGlyphHeight = 7;
// Each glyph pixel is a kGlyphScale square; letters are kGlyphAdvance
// apart.
constexpr int kGlyphScale = 2;
// One blank glyph column separates the letters: (5 + 1) * 2 = 12 overlay pixels.
constexpr int kGlyphAdvance = (kGlyphWidth + 1) * kGlyphScale;
// The legend's swatch, a mark kSwatchSize square, and the spaces around.
constexpr int kSwatchSize = 14;
constexpr int kLegendMargin = 8;
constexpr int kLabelGap = 6;
constexpr int kEntryGap = 20;

// Writes |text| with its top-left corner at (x, y); a space or a letter
// the table lacks is left blank.
int draw_text(std::vector<std::uint8_t>& image, int width, int height, int x,
              int y, const char* text) {
  // |x| advances for every character, drawn or not, which is how a space takes up its room. The
  // final |x| is returned so that draw_legend() can place the next entry after the word.
  for (; *text != '\0'; ++text, x += kGlyphAdvance)
    for (const Glyph& glyph : kGlyphs) {
      if (glyph.letter != *text) continue;
      for (int row = 0; row < kGlyphHeight * kGlyphScale; ++row)
        for (int column = 0; column < kGlyphWidth * kGlyphScale; ++column)
          if ((glyph.rows[row / kGlyphScale] >>
               (kGlyphWidth - 1 - column / kGlyphScale)) &
              1)
            put(image, width, height, x + column, y + row, kOverlayLegendText);
    }
  return x;
}

// Fills rows [top, top + kOverlayLegendHeight) of |image| with the legend:
// for each kind of mark, a swatch drawn as its marks are, then its word.
void draw_legend(std::vector<std::uint8_t>& image, int width, int top) {
  // |height| is the bottom of the strip counted from the top of the picture, so that put() accepts
  // the strip's rows. The buffer must already include them.
  const int height = top + kOverlayLegendHeight;
  for (int y = top; y < height; ++y)
    for (int x = 0; x < width; ++x)
      put(image, width, height, x, y, kOverlayLegendBackground);
  const CellMark marks[] = {CellMark::kOne, CellMark::kZero, CellMark::kInvalid,
                            CellMark::kFragile, CellMark::kUnsampled};
  // Centres the swatch: (24 - 14) / 2 = 5 rows below the top of the strip. Letters are 7 * 2 = 14
  // high as well, so the words line up with the swatches.
  const int swatch_top = top + (kOverlayLegendHeight - kSwatchSize) / 2;
  const int text_top =
      top + (kOverlayLegendHeight - kGlyphHeight * kGlyphScale) / 2;
  // Each entry takes 14 + 6 + 12 for each character + 20 pixels. With the present words the last
  // one ends at 510, so a narrower picture loses the end of it to the clipping in put().
  int x = kLegendMargin;
  for (const CellMark mark : marks) {
    const OverlayColour colour = mark_colour(mark);
    for (int dy = 0; dy < kSwatchSize; ++dy)
      for (int dx = 0; dx < kSwatchSize; ++dx) {
        // Distance from the nearest side of the swatch, 0 to 6. Ring 0 is the black edge, rings 1
        // to 4 have the colour, twice as thick as in a real mark, and the 4 x 4 pixels left in the
        // middle keep the background.
        const int rim =
            std::min(std::min(dx, dy),
                     std::min(kSwatchSize - 1 - dx, kSwatchSize - 1 - dy));
        if (rim < kOverlayEdgeThickness)
          put(image, width, height, x + dx, swatch_top + dy,
              kOverlayEdgeColour);
        else if (rim < kOverlayEdgeThickness + 2 * kOverlayFrameThickness)
          put(image, width, height, x + dx, swatch_top + dy, colour);
      }
    x = draw_text(image, width, height, x + kSwatchSize + kLabelGap, text_top,
                  mark_label(mark)) +
        kEntryGap;
  }
}

// |rgb| must hold |height| rows of |width| * 3 bytes without padding, the legend strip counted in
// |height|. Nothing is written to |path| when encoding fails.
bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgb,
               int width, int height, std::string& error,
               const std::vector<std::string>& keep) {
  std::vector<std::uint8_t> png;
  set_png_options();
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
  return frame_overlay_image(frame,
                             camera_map_of(geometry, frame.width, frame.height),
                             judgement, scale);
}

std::vector<std::uint8_t> frame_overlay_image(const FrameView& frame,
                                              const CameraMap& map,
                                              const FrameJudgement& judgement,
                                              int scale) {
  // The size of the picture without the strip. The drawing calls get this height, so that marks
  // near the bottom are clipped there; draw_legend() gets it as the strip's first row.
  const int width = frame.width * scale;
  const int height = frame.height * scale;
  std::vector<std::uint8_t> image(
      static_cast<std::size_t>(width) *
      static_cast<std::size_t>(height + kOverlayLegendHeight) * 3);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t* p = frame.pixel(x, y);
      // Frame pixels are stored blue, green, red, and the picture is red, green, blue.
      const OverlayColour c = {p[2], p[1], p[0]};
      for (int sy = 0; sy < scale; ++sy)
        for (int sx = 0; sx < scale; ++sx)
          put(image, width, height, x * scale + sx, y * scale + sy, c);
    }
  // Scaled frames are marked in frame pixels times the scale.
  if (!axis_aligned(map)) draw_lattice(image, width, height, map, scale);
  // After the lattice, so that its lines do not cross the marks.
  draw_marks(image, width, height, map, judgement, scale);
  draw_legend(image, width, height);
  return image;
}

bool write_frame_overlay_in_place(const std::string& path, Frame& frame,
                                  const GridGeometry& geometry,
                                  const FrameJudgement& judgement,
                                  std::string& error,
                                  const std::vector<std::string>& keep) {
  return write_frame_overlay_in_place(
      path, frame, camera_map_of(geometry, frame.width, frame.height),
      judgement, error, keep);
}

bool write_frame_overlay_in_place(const std::string& path, Frame& frame,
                                  const CameraMap& map,
                                  const FrameJudgement& judgement,
                                  std::string& error,
                                  const std::vector<std::string>& keep) {
  // Swaps blue and red in place, before any drawing, because put() writes red first. From here on
  // the bytes are no longer a frame that could be judged, so |judgement| has to be made
  // beforehand.
  for (std::size_t i = 0; i + 2 < frame.bgr.size(); i += 3)
    std::swap(frame.bgr[i], frame.bgr[i + 2]);
  if (!axis_aligned(map))
    draw_lattice(frame.bgr, frame.width, frame.height, map, 1);
  draw_marks(frame.bgr, frame.width, frame.height, map, judgement, 1);
  // The strip is added at the end of the buffer, which leaves the rows already drawn as they are.
  // |frame.height| is not changed: it still counts the picture's rows alone, and the strip is
  // added to it again for write_png().
  frame.bgr.resize(
      static_cast<std::size_t>(frame.width) *
      static_cast<std::size_t>(frame.height + kOverlayLegendHeight) * 3);
  draw_legend(frame.bgr, frame.width, frame.height);
  return write_png(path, frame.bgr, frame.width,
                   frame.height + kOverlayLegendHeight, error, keep);
}

std::vector<std::uint8_t> overlay_image(const std::uint8_t* pixels,
                                        const FrameJudgement& judgement) {
  // A capture has its grid at rest, hence the default geometry, and the fixed scale makes the
  // result 1280 x 984 with the strip.
  return frame_overlay_image(capture_view(pixels), GridGeometry{}, judgement,
                             kOverlayScale);
}

bool write_frame_overlay(const std::string& path, const FrameView& frame,
                         const GridGeometry& geometry,
                         const FrameJudgement& judgement, std::string& error,
                         const std::vector<std::string>& keep) {
  return write_frame_overlay(path, frame,
                             camera_map_of(geometry, frame.width, frame.height),
                             judgement, error, keep);
}

bool write_frame_overlay(const std::string& path, const FrameView& frame,
                         const CameraMap& map, const FrameJudgement& judgement,
                         std::string& error,
                         const std::vector<std::string>& keep) {
  // Worked out once for both the picture and the size given to the encoder, which must agree. A
  // 720 x 576 frame gets scale 2 and a PNG of 1440 x 1176.
  const int scale = frame_overlay_scale(frame.width);
  return write_png(path, frame_overlay_image(frame, map, judgement, scale),
                   frame.width * scale,
                   frame.height * scale + kOverlayLegendHeight, error, keep);
}

bool write_overlay(const std::string& path, const std::uint8_t* pixels,
                   const FrameJudgement& judgement, std::string& error,
                   const std::vector<std::string>& keep) {
  const std::vector<std::uint8_t> image = overlay_image(pixels, judgement);
  std::vector<std::uint8_t> png;
  set_png_options();
  // The constants must match what overlay_image() returns, as the encoder reads kOverlayHeight
  // rows of kOverlayWidth * 3 bytes without knowing the vector's size.
  if (stbi_write_png_to_func(append, &png, kOverlayWidth, kOverlayHeight, 3,
                             image.data(), kOverlayWidth * 3) == 0) {
    error = "the PNG could not be encoded";
    return false;
  }
  return write_whole_file(path, png, keep, error);
}
