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

// "grid: 40 x 25 cells at x X, y Y, W x H pixels", one decimal each, with
// no line end.
std::string grid_text(const GridGeometry& geometry);

// "x X, y Y": where the cells begin, one decimal each.
std::string grid_place_text(const GridGeometry& geometry);

// Reads "X,Y,W,H" (numbers in decimal, each with an optional sign, blanks
// not allowed), as the line of
// grid_text() gives them. False when the text is not four numbers or the
// width or height is not above 0.
bool parse_grid_rectangle(const std::string& text, GridRectangle& rectangle);

#endif  // SCANTAPE_COMPANION_GRID_TEXT_H_
