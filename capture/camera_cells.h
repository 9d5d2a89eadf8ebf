#ifndef SCANTAPE_CAPTURE_CAMERA_CELLS_H_
#define SCANTAPE_CAPTURE_CAMERA_CELLS_H_

// The cells of a camera's picture read at a camera map: by scantape's own
// rule at the pixel under each sample point, where it reads them, otherwise
// by the picture's own light. Then each cell's greenness (green over the
// larger of red and blue), averaged over the middle of the cell, is split
// against the two populations of the cells around it, so that the
// threshold follows vignetting and uneven light; a cell too near the
// threshold is invalid, and so is one classed black but as bright as green
// (grey, red or blue), as under scantape's rule.

#include <array>
#include <cstdint>

#include "capture/camera_map.h"
#include "capture/cell_classes.h"
#include "capture/frame_judge.h"
#include "capture/frame_view.h"
#include "capture/grid_trial.h"

// Where a cell's light is measured: points this far from its centre, in
// cells, each way on each axis (3 x 3 of them), inside the cell however it
// is blurred.
constexpr double kCameraCellBox = 0.2;

// What a picture reads at one camera map.
struct CameraCells {
  // Every sample point of the cells lies in the picture.
  bool inside = false;
  CellRule rule = CellRule::kFixed;
  // The sampled cells as judged (for the picture's own light, as painted:
  // pure green, black or invalid), and what each read: 1, 0, -1.
  FrameJudgement judgement;
  CellValues values = {};
  // The least class margin of a sampled cell (0 at the threshold, 1 at a
  // population), and the first cell that has it; for scantape's rule, the
  // least margin in levels over 255.
  double least_margin = 0;
  int least_margin_cell = -1;
  // For the picture's own light, each cell's threshold of greenness, half
  // the gap between its populations, and the brightness midway between
  // them: the maps near this one are read against the same light.
  std::array<float, kSampledCells> threshold{};
  std::array<float, kSampledCells> half_gap{};
  std::array<float, kSampledCells> light{};
};

// Reads the cells of |frame| at |map| by the picture's own light alone.
bool class_cells_at(const FrameView& frame, const CameraMap& map,
                    CameraCells& cells);

// Reads the cells of |frame| at |map|: by scantape's rule when the frame
// decodes so (as |frame_number|, 0 for the one it holds), otherwise by its
// own light. False when the cells leave the picture.
bool read_camera_cells(const FrameView& frame, const CameraMap& map,
                       std::uint8_t frame_number, CameraCells& cells);

// Reads the cells at |map| by |reference|'s rule (for the picture's own
// light, against its thresholds): true when every sampled cell is valid
// and reads as it reads in |reference|.
bool camera_reads_same(const FrameView& frame, const CameraMap& map,
                       const CameraCells& reference);

// The canonical point at the centre of grid cell (|column|, |row|) moved by
// (|du|, |dv|) cells.
MapPoint cell_point(double column, double row, double du = 0, double dv = 0);

#endif  // SCANTAPE_CAPTURE_CAMERA_CELLS_H_
