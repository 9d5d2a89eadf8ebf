#ifndef SCANTAPE_CAPTURE_CAMERA_ROOM_H_
#define SCANTAPE_CAPTURE_CAMERA_ROOM_H_

// The room of a decode at a camera map, as for an axis-aligned grid (see
// capture/grid_room.h): the maps around it, the whole lattice moved by a
// fraction of a cell along either axis, scaled about its centre, and each
// corner of the cell area moved on its own, must read the very same cells.
// A decode on a lucky boundary between cells reads others a little away.

#include "capture/camera_cells.h"
#include "capture/camera_map.h"
#include "capture/frame_view.h"
#include "capture/grid_trial.h"

struct CameraRoom {
  // How far the lattice moves along each axis, either way, in cells, while
  // the same cells are read (up to kMostCameraRoom).
  double u_low = 0, u_high = 0, v_low = 0, v_high = 0;
  // Every neighbouring map at kLeastRoomCells reads the same cells.
  bool enough = false;
  double least_cells() const;
};

// Moves are measured up to this many cells.
constexpr double kMostCameraRoom = 0.5;

// |map| with the cell area's corner |corner| (0 top left, then clockwise)
// moved by (|du|, |dv|) cells, the others kept.
CameraMap move_corner(const CameraMap& map, int corner, double du, double dv);

// |map| with the whole lattice moved by (|du|, |dv|) cells.
CameraMap move_lattice(const CameraMap& map, double du, double dv);

// The room of |frame| at |map|, where it reads as |cells|.
CameraRoom camera_room(const FrameView& frame, const CameraMap& map,
                       const CameraCells& cells);

// Moves |map| to the middle of where |frame| reads as |cells| along
// each axis; |reaches|, when given, gets how far the lattice moved each
// way before it was centred (along u, then along v once centred on u).
void centre_camera_map(const FrameView& frame, CameraMap& map,
                       const CameraCells& cells, CameraRoom* reaches = nullptr);

// The room of |frame| at |map|, centred by centre_camera_map() with
// |reaches|: each axis's reach either way is half the span it was centred
// in, and the moves by kLeastRoomCells along each axis are read again at
// |map| itself, beside the diagonal and corner moves camera_room() reads.
CameraRoom centred_camera_room(const FrameView& frame, const CameraMap& map,
                               const CameraCells& cells,
                               const CameraRoom& reaches);

#endif  // SCANTAPE_CAPTURE_CAMERA_ROOM_H_
