/*
 * Counts verdicts into a pile, joins two piles judged apart, and turns a shot index back into its
 * look or name. Shot indices run through pictures and recordings alike, while the looks hold
 * pictures alone. So a lookup first takes off the recordings' shots that come before, and a shot
 * inside a recording's span is sought among the held looks instead. Nothing here takes a lock.
 */
#include "pick/pile.h"

#include <utility>

#include "companion/recording_name.h"

namespace {

// The index in pile.looks of shot |shot|; false for a recording's shot.
bool picture_index(const PileJudgement& pile, std::uint32_t shot,
                   std::uint32_t& index) {
  // Shots of recordings that come before this one. With one span of 4 shots from index 3, shot 2
  // keeps index 2, shots 3 to 6 give false, and shot 8 becomes 8 - 4 = 4. Stopping at the first
  // later span relies on the spans being in ascending order.
  std::uint32_t before = 0;
  for (const VideoSpan& span : pile.spans) {
    if (shot < span.first) break;
    if (shot - span.first < span.count) return false;
    before += span.count;
  }
  index = shot - before;
  return true;
}

// Adds |first|'s shots, each |offset| further on, to |into|: every shot of
// |first| comes after every shot of |into|.
void add_shots(FirstShots& into, const FirstShots& first,
               std::uint32_t offset) {
  for (std::size_t i = 0; i < first.named; ++i)
    into.add(first.shots[i] + offset);
  // The loop has accounted for the named shots; this adds those counted without a name: of 20
  // shots with 5 named, 15.
  into.count += first.count - static_cast<std::uint32_t>(first.named);
}

}  // namespace

void count_shot(PileJudgement& pile, const ShotVerdict& verdict,
                const Payload& payload, std::uint32_t shot) {
  switch (verdict.kind) {
    case ShotKind::kCounts:
      ++pile.counted;
      tally_shot(pile.tally, verdict.frame, payload, shot);
      break;
    case ShotKind::kDoesNotDecode:
      ++pile.not_decoding;
      break;
    case ShotKind::kNotCapture:
      pile.not_captures.shots.add(shot);
      break;
    case ShotKind::kUnreadable:
      pile.unreadable.shots.add(shot);
      break;
  }
}

ShotVerdict frame_verdict(std::uint8_t frame) {
  ShotVerdict verdict;
  verdict.kind = frame == 0 ? ShotKind::kDoesNotDecode : ShotKind::kCounts;
  verdict.frame = frame;
  return verdict;
}

// The shot must have been counted as not decoding before, or the unsigned count would wrap below
// zero.
void take_back_not_decoding(PileJudgement& pile) { --pile.not_decoding; }

// Uses |part| up: its looks are moved out and its places shifted where they stand, so it cannot be
// added a second time.
void add_pile(PileJudgement& into, PileJudgement& part, std::uint32_t offset) {
  add_tally(into.tally, part.tally, offset);
  into.counted += part.counted;
  into.not_decoding += part.not_decoding;
  add_shots(into.not_captures.shots, part.not_captures.shots, offset);
  add_shots(into.unreadable.shots, part.unreadable.shots, offset);
  for (ShotLook& look : part.looks) into.looks.push_back(std::move(look));
  for (SizeGeometry& size : part.sizes) {
    // The pictures' places in the stretches and trailing shots move on as
    // their indices do.
    for (GridStretch& stretch : size.stretches)
      if (stretch.from.shot != kNoShot) stretch.from.shot += offset;
    for (ShotPlace& place : size.trailing_named) place.shot += offset;
    // Without trailing shots the last place keeps its default kNoShot, which an offset would turn
    // into a plausible index.
    if (size.trailing != 0) size.trailing_last.shot += offset;
    // A recording's entry is always appended, even when pictures of the same size are there.
    SizeGeometry* same = !size.of_video
                             ? picture_size(into.sizes, size.width, size.height)
                             : nullptr;
    if (same == nullptr) {
      into.sizes.push_back(size);
      continue;
    }
    // The same size of pictures met before a recording: one geometry.
    if (size.split) {
      *same = size;
      continue;
    }
    same->shots += size.shots;
    same->captures += size.captures;
    same->followed += size.followed;
    // A geometry found earlier stays; the later one only fills a gap.
    if (!same->found && size.found) {
      same->found = true;
      same->geometry = size.geometry;
    }
  }
  if (part.split) into.split = true;
}

std::uint32_t shot_count(const PileJudgement& pile) {
  auto count = static_cast<std::uint32_t>(pile.looks.size());
  for (const VideoSpan& span : pile.spans) count += span.count;
  return count;
}

const ShotLook* shot_look(const PileJudgement& pile, std::uint32_t shot) {
  std::uint32_t index = 0;
  if (picture_index(pile, shot, index))
    return index < pile.looks.size() ? &pile.looks[index] : nullptr;
  const auto at = pile.held.find(shot);
  return at == pile.held.end() ? nullptr : &at->second;
}

std::string shot_name(const PileJudgement& pile,
                      const std::vector<std::string>& pictures,
                      std::uint32_t shot) {
  std::uint32_t index = 0;
  if (picture_index(pile, shot, index))
    return index < pictures.size() ? pictures[index] : std::string();
  const auto at = pile.held.find(shot);
  // A forgotten shot, or a look whose recording is not listed, gives an empty name.
  if (at == pile.held.end() || at->second.video >= pile.videos.size())
    return std::string();
  const ShotLook& look = at->second;
  return video_shot_name(pile.videos[look.video], look.time_ms, look.field);
}
