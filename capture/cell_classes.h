#ifndef SCANTAPE_CAPTURE_CELL_CLASSES_H_
#define SCANTAPE_CAPTURE_CELL_CLASSES_H_

// Cells read by the frame's own light: a camera pointed at the screen never
// sees scantape's pure green and black, and its vignetting and uneven light
// move both colours across the picture. Where scantape's fixed colour rule
// finds no grid, each pixel is classed against the frame's own two
// populations instead: its greenness (how far green exceeds the larger of
// red and blue, averaged over a small box) against a threshold that follows the
// light, midway between the two populations of each block of the picture
// and interpolated between blocks. A pixel too near the threshold is
// refused, as an invalid colour is, and so is one classed black but
// brighter than midway between the populations' brightness: grey, red or
// blue. The classes are painted as a picture of
// pure green, black and invalid pixels, judged by the very same search and
// room rule as any frame: one judging path, the classes its pixels.
//
// Only a fallback for the companions: scantape itself, and every frame its
// rule reads, never meets it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capture/frame_judge.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"
#include "capture/grid_search.h"

// Greenness is averaged over a box this many pixels from the centre each
// way: sensor noise averaged down, still well inside a cell of 6 pixels.
constexpr int kClassBoxRadius = 2;
// A block must show two populations at least this many levels of greenness
// apart, and this many times the sum of their spreads: a flat or noisy
// area, split in two, shows neither.
constexpr double kLeastClassGap = 14;
constexpr double kLeastClassSeparation = 1.6;
// A pixel is classed only this share of the half gap or more from the
// threshold, toward one population; nearer, it is invalid.
constexpr double kLeastClassMargin = 0.3;

// The threshold field and the classes of one frame.
struct CellClasses {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Blocks of |block| x |block| pixels, |columns| x |rows| of them; the
  // two populations' greenness in each (black below, green above), and
  // whether it has them (its own, or taken from its neighbours').
  std::int32_t block = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<float> black;
  std::vector<float> green;
  // Each population's mean brightness (its brightest component): a pixel
  // is black only when darker than midway between them, so that a grey,
  // red or blue cell is invalid here as under scantape's rule.
  std::vector<float> black_light;
  std::vector<float> green_light;
  std::vector<std::uint8_t> known;
  // Blocks that showed two populations of their own.
  int two_population_blocks = 0;
  // The mean colours of both populations pass scantape's rule in every
  // such block: the frame's light is scantape's, and a cell its rule
  // refuses is damage (a torn or a spoilt screen), not light. Such a frame
  // is never read by classes.
  bool scantape_light = false;
  // The box-averaged greenness and brightness of every pixel, top row
  // first.
  std::vector<std::int16_t> greenness;
  std::vector<std::int16_t> brightness;
  // The classes painted: pure green, black, or invalid (blue and red
  // high), 3 bytes a pixel, top row first.
  std::vector<std::uint8_t> painted;

  FrameView view() const {
    return FrameView{painted.data(), width, height,
                     static_cast<std::ptrdiff_t>(width) * 3};
  }
};

// Classes every pixel of |frame| into |classes|. False when no block of
// the frame shows two clear populations, or when its light is scantape's
// (|scantape_light|): no fallback then, and nothing is painted.
bool classify_cells(const FrameView& frame, CellClasses& classes);

// Where the pixel at (|x|, |y|) lies between the two populations: 0 at the
// threshold, 1 at the green population, -1 at the black one (beyond
// either, more). 0 where no threshold is known.
double class_margin(const CellClasses& classes, std::int32_t x, std::int32_t y);

// Which rule read a frame.
enum class CellRule {
  // scantape's own: red and blue below 128, green at least 128.
  kFixed,
  // The frame's own light, classify_cells().
  kClasses,
  // A camera's picture, each shot's screen found by the camera search
  // (capture/camera_search.h) and read there by scantape's rule, or by the
  // picture's own light (then painted from classified cells).
  kCamera,
  kCameraClasses,
};

// A few words naming |rule| for reports: "scantape's colour rule" or "the
// frame's own light", at a camera map for the camera's rules.
std::string cell_rule_name(CellRule rule);

// Whether captures read by |rule| are painted from classified cells.
bool painted_rule(CellRule rule);

// Whether |rule| finds each shot's screen by the camera search.
bool camera_rule(CellRule rule);

// What reading a frame by its classes found.
struct ClassesRead {
  // The frame showed two populations somewhere, in light that is not
  // scantape's (classify_cells() was true): only then is it searched.
  bool classified = false;
  // The search on the painted classes, as search_grid() gives it; found
  // only with room enough, as any searched decode.
  GridSearch search;
  // At the found geometry: the sampled cells as classed, and the least
  // class_margin() of a sampled cell (in absolute value), with the cell.
  FrameJudgement judgement;
  double least_margin = 0;
  int least_margin_cell = -1;
};

// Classes |frame| into |classes| and searches the painted classes by
// search_grid() with |options|: the fallback for a frame whose search by
// scantape's rule found nothing.
void read_by_classes(const FrameView& frame, const GridSearchOptions& options,
                     CellClasses& classes, ClassesRead& read);

// The least absolute class_margin() over the sampled cells at |geometry|,
// and the first cell that has it; false when the grid leaves the frame.
bool least_class_margin(const CellClasses& classes,
                        const GridGeometry& geometry, double& margin,
                        int& cell);

// A canonical capture painted from classed cells: pixel data of
// kCapturePixelDataBytes, stored bottom-up, black everywhere but the cells
// whose |judgement| bit is 1, each painted pure green over its whole cell.
// The only honest capture of a frame whose pixels cannot pass scantape's
// rule: scantape reads it as the cells were classed.
void paint_classed_capture(
    const FrameJudgement& judgement,
    std::span<std::uint8_t, kCapturePixelDataBytes> pixels);

#endif  // SCANTAPE_CAPTURE_CELL_CLASSES_H_
