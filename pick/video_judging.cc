/*
 * Helpers that decode a recording's picture at a grid and note the outcome by shot index. Looks of
 * counted shots go to pile.held, shots that only show a grid to judging.showing, and both maps are
 * pruned as they grow. None of these functions takes a lock itself.
 */
#include "pick/video_judging.h"

#include <algorithm>

namespace {

// Shots that show a grid but decode at none, kept until a later shot
// counts: past this many, those before the last shot counted so far go.
constexpr std::size_t kShowingSlack = 4096;

}  // namespace

std::uint8_t frame_at(const Frame& picture, const GridGeometry& geometry,
                      CellPixels& cells, FrameJudgement& judgement) {
  FrameEdge cut;
  if (!judge_at(picture.view(), geometry, cells, judgement, cut)) {
    // Nothing was read: no control block either.
    judgement.control = {};
    return 0;
  }
  return judgement.stored_frame();
}

bool whole_part(VideoJudging& judging, const FrameInFlight& item,
                FramePart part, JudgingBuffers& b) {
  return convert_decoded_part(*judging.reader, *b.converter, item.frame, part,
                              b.picture);
}

void note_shot(VideoJudging& judging, std::uint32_t shot, std::int64_t ms,
               std::uint8_t field, bool spare, bool counts) {
  PileJudgement& pile = *judging.pile;
  // A frame noted as two field shots passes spare for the second, so it raises judged once.
  if (!spare) ++pile.spans[judging.span].judged;
  if (!counts) return;
  ShotLook& look = pile.held[shot];
  look.form = ShotForm::kVideoFrame;
  look.video = judging.video;
  look.time_ms = ms;
  look.field = field;
  if (pile.held.size() >= judging.forget_at) {
    forget_unnamed_shots(pile);
    // With 100 looks left the next pass waits until 4296 are held.
    judging.forget_at = 2 * pile.held.size() + kHeldLooksSlack;
  }
}

void note_showing(VideoJudging& judging, std::uint32_t shot, std::int64_t ms,
                  std::uint8_t field) {
  judging.showing[shot] = {shot, ms, field};
  if (judging.showing.size() < kShowingSlack || judging.last_counted == kNoShot)
    return;
  // With last_counted 500, shots 0 to 499 go and 500 stays; until a shot counts, nothing is
  // dropped.
  judging.showing.erase(judging.showing.begin(),
                        judging.showing.lower_bound(judging.last_counted));
}

void forget_unnamed_shots(PileJudgement& pile) {
  const std::vector<std::uint32_t> named = named_shots(pile.tally);
  for (auto at = pile.held.begin(); at != pile.held.end();) {
    // Needs named in ascending order.
    if (std::binary_search(named.begin(), named.end(), at->first))
      ++at;
    else
      at = pile.held.erase(at);
  }
}
