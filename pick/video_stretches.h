#ifndef SCANTAPE_PICK_VIDEO_STRETCHES_H_
#define SCANTAPE_PICK_VIDEO_STRETCHES_H_

// A recording's pictures that do not decode at its settled grid: judged at
// the grids of the later stretches met, searched for a grid of their own
// that starts one, or tried at the settled grid moved by whole cells, which
// many of them decoding at splits the recording.

#include <cstdint>

#include "capture/grid_geometry.h"
#include "pick/pile.h"
#include "pick/video_judging.h"

// A picture (whole in b.picture) that does not decode at the settled grid:
// judged at the grids of the later stretches, then, when |may_search| (a
// whole frame; a field shows the grid its frame does) and unless it decodes
// at the settled grid moved by whole cells, searched for a grid of its
// own, which starts a stretch (starts_stretch()). The frame number it
// decodes as, 0 for none; |at| and |stretch| then say where. |shows| is
// set when its search found no grid but it shows one (shows_grid()).
std::uint8_t judge_elsewhere(VideoJudging& judging, JudgingBuffers& b,
                             bool may_search, GridGeometry& at,
                             std::int32_t& stretch, bool& shows);

// The stretches met in a recording, and the shots after the last one
// counted that show a grid but decode at none, into its |size|.
void finish_stretches(VideoJudging& judging, SizeGeometry& size);

#endif  // SCANTAPE_PICK_VIDEO_STRETCHES_H_
