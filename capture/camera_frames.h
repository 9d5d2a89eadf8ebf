#ifndef SCANTAPE_CAPTURE_CAMERA_FRAMES_H_
#define SCANTAPE_CAPTURE_CAMERA_FRAMES_H_

// Telling a camera's recording from a grabber's by its frames: a frame in
// which no axis-aligned grid is found but whose screen the camera search
// finds at a map that is no axis-aligned grid. The hand moves the screen
// from frame to frame, so such a recording has no settled grid; each of
// its frames is judged at a map of its own, the last frame's followed into
// it (follow_camera()).

#include <cstddef>

#include "capture/camera_search.h"
#include "capture/frame_view.h"

// The frames of a recording in which no axis-aligned grid is found are
// searched as a camera's pictures, one in this many (the first of them,
// then the next due), until one shows its screen: a grabber's recording
// that starts on a blank screen pays for a few fast searches of nothing,
// and one that shows no screen at all for few searches.
constexpr std::size_t kCameraEveryFrames = 4;
// A screen found whose cell area is axis-aligned to within this many
// cells at every corner, with no lens, is a grabber's whose grid the
// axis-aligned search could not tell (rows all alike, say): it settles on
// later frames, and the recording is no camera's.
constexpr double kAxisAlignedCells = 0.15;
constexpr double kNoLens = 0.002;

// Whether frame |failing| of those showing no axis-aligned grid (counted
// from 1) is searched as a camera's picture.
bool camera_try_due(std::size_t failing);

// Whether |search| found a camera's screen: it decodes with room at a map
// that is not, to within kAxisAlignedCells and kNoLens, an axis-aligned
// grid.
bool camera_screen_found(const CameraSearch& search);

// Searches |frame| as a camera's picture (search_camera()) into |search|:
// whether it shows a camera's screen (camera_screen_found()).
bool shows_camera_screen(const FrameView& frame, CameraSearch& search);

// Judges the next frame of a camera's recording into |search|: from
// |previous|, the map of the last frame decoded, when |has_previous|
// (follow_camera()), else searched afresh. When it decodes, |previous|
// becomes its map. True when it decodes with room.
bool judge_camera_frame_at(const FrameView& frame, CameraMap& previous,
                           bool& has_previous, CameraSearch& search);

#endif  // SCANTAPE_CAPTURE_CAMERA_FRAMES_H_
