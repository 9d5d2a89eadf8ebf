#ifndef SCANTAPE_PICK_PICTURE_PILE_H_
#define SCANTAPE_PICK_PICTURE_PILE_H_

// Judging a pile of pictures: every shot looked at on the judging threads,
// the grid of each size other than the captures settled from its first
// shots that show one, the stretches where it changes, and every verdict
// counted in the pile.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pick/pile.h"
#include "pick/shot_source.h"

// Told now and then how far judging has come: the shots judged so far, of
// how many, and the frames found from 1 on without a gap.
using JudgingProgress = std::function<void(
    std::uint32_t judged, std::uint32_t total, std::uint8_t frames_in_a_row)>;

// Judges every shot of |shots| on |jobs| threads (at least one), each with
// its own fixed buffers; |progress|, when set, is called from this thread
// at the start, about ten times a second, and at the end.
// Captures that scantape reads as they are are judged as it judges them;
// the shots of each other size at their size's geometry (|grid|). A size
// among |known|'s pictures, settled from earlier shots of the same pile,
// keeps its geometry: these shots are split from those when they settle on
// a grid a whole cell or more away. |first|, when not empty, holds the
// first look at every shot: a capture judged there is not read again.
void judge_pile(const std::vector<std::string>& shots, unsigned jobs,
                PileJudgement& pile, const JudgingProgress& progress,
                const PileGrid& grid = {},
                const std::vector<SizeGeometry>& known = {},
                const std::vector<FirstLook>& first = {});

#endif  // SCANTAPE_PICK_PICTURE_PILE_H_
