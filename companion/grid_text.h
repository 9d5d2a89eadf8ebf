#ifndef SCANTAPE_COMPANION_GRID_TEXT_H_
#define SCANTAPE_COMPANION_GRID_TEXT_H_

// The grid's place in a frame as the companion commands show it and take
// it: the rectangle that the screen's 40 x 25 cells cover, in frame pixels.
// One rectangle is one geometry, so a line printed by one command can be
// given back to another.

#include <string>

#include "capture/grid_geometry.h"

// The rectangle the 40 x 25 cells cover: left and top edge, width and
// height, in frame pixels.
struct GridRectangle {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The rectangle the cells cover under |geometry|.
GridRectangle grid_rectangle(const GridGeometry& geometry);

// The geometry whose cells cover |rectangle|; its width and height must
// be above 0.
GridGeometry rectangle_geometry(const GridRectangle& rectangle);

// One figure of a grid as every line shows it: one decimal, rounded half
// away from zero ("0.3" for 0.25), and a figure that rounds to zero shown
// as "0.0", never "-0.0". Every grid figure printed is written here, so
// that a rectangle reads the same wherever it is shown.
std::string grid_figure(double value);

// "x X, y Y, W x H pixels": the rectangle the cells of |geometry| cover.
std::string grid_rectangle_text(const GridGeometry& geometry);

// "grid: 40 x 25 cells at x X, y Y, W x H pixels", with no line end.
std::string grid_text(const GridGeometry& geometry);

// "x X, y Y": where the cells begin.
std::string grid_place_text(const GridGeometry& geometry);

// Reads a rectangle as --grid takes it: "X,Y,W,H" (blanks not allowed), or
// "x X, y Y, W x H" as the grid lines show it, with or without their
// " pixels". Numbers are decimal, each with an optional sign. False when
// the text is neither, or the width or height is not above 0.
bool parse_grid_rectangle(const std::string& text, GridRectangle& rectangle);

#endif  // SCANTAPE_COMPANION_GRID_TEXT_H_
