#ifndef SCANTAPE_PICK_VIDEO_CAMERA_H_
#define SCANTAPE_PICK_VIDEO_CAMERA_H_

// A recording of a camera pointed at the screen: its frames show no
// settled axis-aligned grid, as the hand moves the screen from frame to
// frame, but each shows the screen somewhere (search_camera()). Each frame
// is then judged at a camera map of its own: the map of the last frame
// that the thread judging it decoded, followed into it (follow_camera()),
// the frame searched afresh only when that fails. A decode counts only
// with room, so a screen caught while redrawn counts at no map.

#include <cstdint>

#include "capture/cell_classes.h"
#include "capture/frame_view.h"
#include "pick/video_judging.h"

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

// Whether frame |early| of those showing no axis-aligned grid (counted
// from 1) is searched as a camera's picture.
bool camera_try_due(std::size_t early);

// Whether |picture| shows a camera's screen: the camera search finds a map
// at which it decodes with room, and one that is not axis-aligned; |rule|
// then says which rule read it.
bool shows_camera_screen(const FrameView& picture, CellRule& rule);

// Judges a frame in flight of a camera's recording as shot item.shot,
// whole (a camera's frames are progressive: the index of its bottom field
// is spare), at the map followed from the last one that b decoded, and
// counts it. Its capture, when kept, is rectified through the map when
// scantape's rule reads it there, otherwise painted from its classified
// cells.
void judge_camera_frame(VideoJudging& judging, const FrameInFlight& item,
                        JudgingBuffers& b);

#endif  // SCANTAPE_PICK_VIDEO_CAMERA_H_
