#ifndef SCANTAPE_CHECK_OVERLAY_H_
#define SCANTAPE_CHECK_OVERLAY_H_

// The overlay picture: the capture as a person sees it (top row first, red,
// green, blue), enlarged, with every one of the 1000 cell positions of the
// grid at rest marked by a square frame around the pixel that judges it,
// and a legend strip below the picture that shows each mark and says what
// it means. The frame leaves a gap of one picture pixel around that pixel,
// so the judged pixel and its neighbours stay visible; it is drawn in the
// mark's colour with a black edge outside, so that it shows on a cell of
// its own colour as on a black one.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/camera_map.h"
#include "capture/frame_judge.h"
#include "capture/frame_view.h"
#include "capture/grid_geometry.h"
#include "media/frame.h"

// Each capture pixel becomes a kOverlayScale x kOverlayScale block.
constexpr int kOverlayScale = 2;
// The strip under the picture that holds the legend, in overlay pixels.
constexpr int kOverlayLegendHeight = 24;
constexpr int kOverlayWidth = 640 * kOverlayScale;
constexpr int kOverlayHeight = 480 * kOverlayScale + kOverlayLegendHeight;
// The frame around a judged pixel's block: a gap of one picture pixel, then
// kOverlayFrameThickness overlay pixels of the mark's colour, then
// kOverlayEdgeThickness of kOverlayEdgeColour.
constexpr int kOverlayFrameGap = kOverlayScale;
constexpr int kOverlayFrameThickness = 2;
constexpr int kOverlayEdgeThickness = 1;
// Frames narrower than this are enlarged by the smallest whole factor that
// makes them at least this wide, up to kMostOverlayScale, so that the
// marks around small cells can be told apart.
constexpr int kOverlayLeastWidth = 1280;
constexpr int kMostOverlayScale = 8;

struct OverlayColour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// The kinds of cell marking, each its own colour.
enum class CellMark { kOne, kZero, kInvalid, kFragile, kUnsampled };

OverlayColour mark_colour(CellMark mark);

// A camera map's lattice (the edges between its cells, as the map bends
// them) is drawn in this colour under the marks.
constexpr OverlayColour kOverlayLatticeColour = {255, 220, 0};

// The second tone of every mark, outside its colour: black.
constexpr OverlayColour kOverlayEdgeColour = {0, 0, 0};
// The legend strip's background, and its text.
constexpr OverlayColour kOverlayLegendBackground = {40, 40, 40};
constexpr OverlayColour kOverlayLegendText = {255, 255, 255};

// The word the legend strip writes beside each mark.
const char* mark_label(CellMark mark);

// What cell |cell| (0-999) of |judgement| is marked as; fragile before its
// bit, and the 8 cells from 992 on are never sampled.
CellMark cell_mark(const FrameJudgement& judgement, int cell);

// The legend of the marks, as lines for the help text and the manual.
std::string overlay_legend();

// Rows of RGB pixels, top row first: kOverlayWidth x kOverlayHeight, the
// legend strip included.
std::vector<std::uint8_t> overlay_image(const std::uint8_t* pixels,
                                        const FrameJudgement& judgement);

// How many times a frame |width| pixels wide is enlarged in its overlay:
// the smallest whole factor that makes it kOverlayLeastWidth wide or more
// (kOverlayScale for a capture, 2 for a 720 x 576 frame), at most
// kMostOverlayScale, and 1 from kOverlayLeastWidth on, so that a large
// frame's overlay stays its own size.
int frame_overlay_scale(std::int32_t width);

// The overlay of a frame of any size, each pixel a |scale| x |scale| block,
// with the cells marked where |geometry| puts their judged pixels: rows of
// RGB pixels, top row first, frame.width * scale wide and frame.height *
// scale + kOverlayLegendHeight high.
std::vector<std::uint8_t> frame_overlay_image(const FrameView& frame,
                                              const GridGeometry& geometry,
                                              const FrameJudgement& judgement,
                                              int scale);

// The same, with the cells where a camera map puts their judged pixels and
// the map's lattice drawn (for an axis-aligned map, none: exactly the
// grid's overlay).
std::vector<std::uint8_t> frame_overlay_image(const FrameView& frame,
                                              const CameraMap& map,
                                              const FrameJudgement& judgement,
                                              int scale);

// Writes the overlay of |frame| with the cells at |geometry| as a PNG
// file at |path|, as write_overlay() does, at frame_overlay_scale().
bool write_frame_overlay(const std::string& path, const FrameView& frame,
                         const GridGeometry& geometry,
                         const FrameJudgement& judgement, std::string& error,
                         const std::vector<std::string>& keep = {});

// The same at a camera map.
bool write_frame_overlay(const std::string& path, const FrameView& frame,
                         const CameraMap& map, const FrameJudgement& judgement,
                         std::string& error,
                         const std::vector<std::string>& keep = {});

// Writes the overlay of |frame| at its own size, drawn into the frame's
// own bytes, which are left as the overlay's red, green, blue, with the
// legend strip's rows added below them: a large frame's overlay needs no
// second picture beside the frame.
bool write_frame_overlay_in_place(const std::string& path, Frame& frame,
                                  const GridGeometry& geometry,
                                  const FrameJudgement& judgement,
                                  std::string& error,
                                  const std::vector<std::string>& keep = {});

// Writes the overlay of a capture's pixel data (stored bottom-up) as a PNG
// file at |path|, whole or not at all (write_whole_file()): never through
// a symbolic link there, never over one of the files |keep| (the captures
// being checked). False, with the reason in |error|, when it is not
// written.
bool write_overlay(const std::string& path, const std::uint8_t* pixels,
                   const FrameJudgement& judgement, std::string& error,
                   const std::vector<std::string>& keep = {});

// The same at a camera map.
bool write_frame_overlay_in_place(const std::string& path, Frame& frame,
                                  const CameraMap& map,
                                  const FrameJudgement& judgement,
                                  std::string& error,
                                  const std::vector<std::string>& keep = {});

#endif  // SCANTAPE_CHECK_OVERLAY_H_
