#ifndef SCANTAPE_CAPTURE_CAMERA_SEARCH_H_
#define SCANTAPE_CAPTURE_CAMERA_SEARCH_H_

// Finds the sender's screen in a camera's picture, where no axis-aligned
// grid decodes: the candidate cell areas (capture/camera_screen.h), the
// lattice fitted to each from its centre outward (capture/lattice_fit.h),
// the cell area's extent and turn told by where the cells meet the border
// (40 x 25 cells, turned any way), then the cells read at the map
// (capture/camera_cells.h). A decode counts only with room
// (capture/camera_room.h), and the map kept is the middle of where the
// frame reads the same cells.
//
// Every distinct reading is one more try at the control block's sum: a
// candidate area gives at most two readings (the screen upright or upside
// down, by where its border lies), each kept only with room, and a picture
// at most kMostScreens areas from its reduced copy, and as many again from
// a finer copy when the first shows cells too small for it and none reads.

#include <array>
#include <cstdint>

#include "capture/camera_cells.h"
#include "capture/camera_map.h"
#include "capture/camera_room.h"
#include "capture/frame_view.h"

// Candidate cell areas fitted, at most.
constexpr std::size_t kMostScreens = 4;
// A lattice whose edges lie further than this from it, root mean square in
// cells, is no screen's.
constexpr double kMostLatticeError = 0.2;

struct CameraSearch {
  // A map decodes with room: |map| is the middle of where it reads the same
  // cells, |cells| what it reads there.
  bool found = false;
  CameraMap map;
  CameraCells cells;
  std::uint8_t frame = 0;
  CameraRoom room;
  // The cell area's corners at |map| (top left, top right, bottom right,
  // bottom left of the sender's screen), and the fit's error in cells.
  std::array<MapPoint, 4> corners{};
  double fit_error_cells = 0;
  // Candidate areas fitted, lattices found, and decodes refused for want
  // of room.
  int areas = 0;
  int lattices = 0;
  int refused = 0;
  // A lattice was fitted at which every cell read valid but the control
  // block, naming a frame, did not decode: a screen shown, damaged or
  // caught while redrawn (as shows_grid() says of a grid's nearest miss).
  bool shows_screen = false;
};

// Searches |frame| for the map at which it decodes as |frame_number| (0:
// as the frame it holds), the candidate areas found on a copy reduced
// |reduction| times (0: screen_reduction()), then, when none reads and the
// greenest shows cells under 3 pixels of that copy, on one reduced half as
// much; the lattice fitted and the cells read at full resolution.
void search_camera(const FrameView& frame, std::uint8_t frame_number,
                   CameraSearch& search, std::int32_t reduction = 0);

// Judges |frame| at |map| as a search's result would be: the cells read
// (scantape's rule first), decoding as |frame_number|, with room. Used to
// follow a map from one frame of a recording to the next. |read|, when
// given, gets the cells first read at |map|, whether or not they decode.
bool decode_at_camera_map(const FrameView& frame, const CameraMap& map,
                          std::uint8_t frame_number, CameraSearch& search,
                          CameraCells* read = nullptr);

// Follows a camera's screen into the next frame of a recording: the hand
// moves a little between frames, so the lattice is fitted afresh about
// |previous| (the last frame's map), every edge at once, then the cells
// read there with room. One whose every cell reads at the lattice where
// the last frame's lay, but as no frame (a torn redraw), is given up
// there, since a search would read the same lattice again. Failing the
// fit, the cells are read at |previous| itself, as a screen of one byte
// over and over (zeros) gives the fit no edges; only when that fails too
// is the frame searched afresh (search_camera()), unless |search_lost| is
// false (a still whose own search read nothing already). |followed| says
// whether the previous map led to it.
void follow_camera(const FrameView& frame, const CameraMap& previous,
                   std::uint8_t frame_number, CameraSearch& search,
                   bool& followed, bool search_lost = true);

#endif  // SCANTAPE_CAPTURE_CAMERA_SEARCH_H_
