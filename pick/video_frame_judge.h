#ifndef SCANTAPE_PICK_VIDEO_FRAME_JUDGE_H_
#define SCANTAPE_PICK_VIDEO_FRAME_JUDGE_H_

// One decoded frame of a recording judged on a judging thread: converted
// only in the rows judging reads, judged at the settled grid or elsewhere,
// whole or by its fields, each verdict counted in the pile and the
// captures wanted kept.

#include "pick/video_judging.h"

// Judges a frame in flight, shot item.shot (its fields item.shot and the
// next): whole, and when it does not decode whole and has fields, by each
// field.
void judge_in_flight(VideoJudging& judging, const FrameInFlight& item,
                     JudgingBuffers& b);

#endif  // SCANTAPE_PICK_VIDEO_FRAME_JUDGE_H_
