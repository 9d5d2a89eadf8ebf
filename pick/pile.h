#ifndef SCANTAPE_PICK_PILE_H_
#define SCANTAPE_PICK_PILE_H_

// The pile of shots being judged: its records (the tally, the shots that
// do not count, each shot's look, the sizes and their grids, the
// recordings' spans), the shot indices, and the one place where a shot's
// verdict is counted.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/cell_classes.h"
#include "capture/grid_geometry.h"
#include "capture/grid_search.h"
#include "pick/shot_source.h"
#include "pick/tally.h"

// Shots of one kind that do not count: how many, and the first few.
struct ShotFaults {
  FirstShots shots;
};

// Where a shot is, for a report that names it after its tally has
// forgotten it: its index, and for a recording's shot its time and field.
struct ShotPlace {
  std::uint32_t shot = kNoShot;
  std::int64_t time_ms = 0;
  std::uint8_t field = 0;
};

// A run of shots of one size judged at one geometry, settled from its own
// first shots that show it (see capture/grid_stretch.h): where it starts,
// the first shot counted at it.
struct GridStretch {
  GridGeometry geometry;
  ShotPlace from;
  // The searches it is settled on, until kSettleShots of them settle it.
  std::vector<GridSearch> searches;
  bool settled = false;
};

// The grid of the shots of one size other than the captures scantape reads
// as they are: settled from the first of them that show it, or given.
struct SizeGeometry {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t shots = 0;
  // Of them, captures that scantape reads but that do not decode as they
  // are: their grid may lie elsewhere.
  std::uint32_t captures = 0;
  // A geometry to judge them at, and the rule that reads their cells:
  // scantape's, or, when no shot showed a grid by it, their own light
  // (their kept captures then painted from classified cells).
  bool found = false;
  GridGeometry geometry;
  CellRule rule = CellRule::kFixed;
  // The first shots show two grids a whole cell apart: |geometry| for
  // |at_geometry| of them, |other| for |at_other|. Nothing is judged.
  bool split = false;
  GridGeometry other;
  std::uint32_t at_geometry = 0;
  std::uint32_t at_other = 0;
  // A camera's shots counted with their screen followed into them from the
  // map of another shot of the size, their own search having read none.
  std::uint32_t followed = 0;
  // Whether these are a recording's frames, and which recording's, by its
  // index in PileJudgement::videos. Pictures have one entry a size.
  bool of_video = false;
  std::uint32_t video = 0;
  // When the grid changes part way: every stretch in the order met, the
  // first at |geometry|; empty while there is one.
  std::vector<GridStretch> stretches;
  // Shots after the last one counted that show a grid but decode at none
  // (shows_grid()): how many, the first few and the last.
  std::uint32_t trailing = 0;
  std::vector<ShotPlace> trailing_named;
  ShotPlace trailing_last;
};

// The shot indices of one recording's frames and fields, which have no
// entry in PileJudgement::looks nor a name among the pictures'.
struct VideoSpan {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  // The recording, by its index in PileJudgement::videos.
  std::uint32_t video = 0;
  // Shots judged: a frame, or each field of a frame judged by its fields.
  std::uint32_t judged = 0;
};

// What judging a pile of shots found.
struct PileJudgement {
  Tally tally;
  std::uint32_t counted = 0;
  std::uint32_t not_decoding = 0;
  ShotFaults not_captures;
  ShotFaults unreadable;
  // How each picture shot was reached, and why it is no shot when it is
  // not: every shot outside |spans|, in order.
  std::vector<ShotLook> looks;
  // The recordings' shots, in order, each span after the shots before it.
  std::vector<VideoSpan> spans;
  // The looks of recordings' shots that a report may still name (those the
  // tally holds), by shot index; the others are forgotten.
  std::unordered_map<std::uint32_t, ShotLook> held;
  // Every size of shot other than the captures, in the order first met.
  std::vector<SizeGeometry> sizes;
  // Some size's shots are split between two grids: nothing counts.
  bool split = false;
  // The recordings among the shots, by their index in a kVideoFrame look.
  std::vector<std::string> videos;
};

// The number of shot indices in |pile|: its pictures' and recordings'.

// The entry of the pictures of |width| x |height| among |sizes| (a
// recording's frames have entries of their own), or null.
template <typename Sizes>
auto picture_size(Sizes& sizes, std::int32_t width, std::int32_t height)
    -> decltype(&sizes.front()) {
  for (auto& size : sizes)
    if (!size.of_video && size.width == width && size.height == height)
      return &size;
  return nullptr;
}

// Counts a shot's |verdict| in |pile|: a shot that counts is tallied as
// its frame with |payload|, the others counted by their kind. Every vote
// passes here; the caller holds the pile's lock.
void count_shot(PileJudgement& pile, const ShotVerdict& verdict,
                const Payload& payload, std::uint32_t shot);

// The verdict on a recording's shot: it counts as |frame|, or, with 0,
// does not decode.
ShotVerdict frame_verdict(std::uint8_t frame);

// Takes back a shot counted as not decoding, as it is judged again.
void take_back_not_decoding(PileJudgement& pile);

// Adds |part|, the judgement of shots that come after all of |into|'s,
// their indices |offset| further on, to |into|.
void add_pile(PileJudgement& into, PileJudgement& part, std::uint32_t offset);

std::uint32_t shot_count(const PileJudgement& pile);

// The look of shot |shot|: a picture's, or a recording's shot that is
// held; null for a recording's shot that is forgotten.
const ShotLook* shot_look(const PileJudgement& pile, std::uint32_t shot);

// The name of shot |shot|, as the report shows it before escaping: a
// picture's from |pictures| (the names of the shots outside pile.spans, in
// order), a recording's FILE@HH:MM:SS.mmm made from its held look by
// video_shot_name().
std::string shot_name(const PileJudgement& pile,
                      const std::vector<std::string>& pictures,
                      std::uint32_t shot);

// Where the grid lies in shots other than the captures scantape reads.
struct PileGrid {
  // Given for shots of every size; otherwise found from the shots.
  bool given = false;
  GridGeometry geometry;
};

// At most this many shots of a size settle its geometry, the first in name
// order that show a grid, of at most kSettleTries searched.
constexpr std::size_t kSettleShots = 8;
constexpr std::size_t kSettleTries = 32;

#endif  // SCANTAPE_PICK_PILE_H_
