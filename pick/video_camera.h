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

#include "capture/camera_frames.h"
#include "capture/cell_classes.h"
#include "capture/frame_view.h"
#include "pick/video_judging.h"

// Whether |picture| shows a camera's screen (capture/camera_frames.h);
// |rule| then says which rule read it.
bool camera_screen_rule(const FrameView& picture, CellRule& rule);

// Judges a frame in flight of a camera's recording as shot item.shot,
// whole (a camera's frames are progressive: the index of its bottom field
// is spare), at the map followed from the last one that b decoded, and
// counts it, or, when it shows a screen that decodes at no map, notes it
// (note_showing()). Its capture, when kept, is rectified through the map
// when scantape's rule reads it there, otherwise painted from its
// classified cells.
void judge_camera_frame(VideoJudging& judging, const FrameInFlight& item,
                        JudgingBuffers& b);

#endif  // SCANTAPE_PICK_VIDEO_CAMERA_H_
