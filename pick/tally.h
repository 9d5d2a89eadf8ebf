#ifndef SCANTAPE_PICK_TALLY_H_
#define SCANTAPE_PICK_TALLY_H_

// Per-frame tallies of the shots that count, and the verdict drawn from
// them: a winning payload for every frame, or the frames that are missing
// or ambiguous. Shots are known by their index in name order; a tally
// keeps no more of them than a report names, so its size depends on the
// number of different payloads, not on the number of shots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame_decoder.h"

using Payload = std::array<std::uint8_t, kPayloadBytes>;

// Frame numbers are one byte: 1 to 255.
constexpr std::size_t kMostFrames = 255;
// How many shots a report names for one payload or one kind of fault.
constexpr std::size_t kNamedShots = 3;
// No shot, in a first or last shot index.
constexpr std::uint32_t kNoShot = 0xFFFFFFFF;

// The lowest shot indices seen, up to kNamedShots, in increasing order.
struct FirstShots {
  std::array<std::uint32_t, kNamedShots> shots = {};
  std::size_t named = 0;
  std::uint32_t count = 0;
  void add(std::uint32_t shot);
};

// The shots of one frame that carry one payload.
struct PayloadTally {
  Payload payload = {};
  FirstShots shots;
};

struct FrameTally {
  // Shots that counted as this frame, and the first and last of them in
  // name order.
  std::uint32_t shots = 0;
  std::uint32_t first_shot = kNoShot;
  std::uint32_t last_shot = kNoShot;
  std::vector<PayloadTally> payloads;
};

struct Tally {
  // Indexed by frame number; entry 0 is never used.
  std::array<FrameTally, kMostFrames + 1> frames;
};

// Counts shot |shot| as frame |frame| (1-255) with |payload|.
void tally_shot(Tally& tally, std::uint8_t frame, const Payload& payload,
                std::uint32_t shot);

// A frame below the highest one that no shot counted as. |before| is the
// last shot of the nearest lower frame seen, |after| the first shot of the
// nearest higher one; kNoShot when there is no such frame.
struct MissingFrame {
  std::uint8_t frame = 0;
  std::uint8_t before_frame = 0;
  std::uint32_t before = kNoShot;
  std::uint8_t after_frame = 0;
  std::uint32_t after = kNoShot;
};

// A frame whose most frequent payloads are two or more, seen equally often.
struct AmbiguousFrame {
  std::uint8_t frame = 0;
  // The tied payloads' shots, in the order of their first shot.
  std::vector<FirstShots> competing;
};

// The winning payload of a frame.
struct FrameWinner {
  // The first shot in name order that carries the winning payload.
  std::uint32_t shot = kNoShot;
  std::uint32_t votes = 0;
  // Shots of this frame with another payload.
  std::uint32_t outvoted = 0;
};

struct SeriesVerdict {
  // The highest frame number seen; 0 when no shot counted.
  std::uint8_t highest = 0;
  std::vector<MissingFrame> missing;
  std::vector<AmbiguousFrame> ambiguous;
  // Indexed by frame number, valid for the frames that have a winner.
  std::array<FrameWinner, kMostFrames + 1> winners = {};
  // Every frame from 1 to |highest| has a winner.
  bool complete() const {
    return highest != 0 && missing.empty() && ambiguous.empty();
  }
};

SeriesVerdict judge_series(const Tally& tally);

// The highest frame F such that frames 1 to F were all seen, 0 for none.
std::uint8_t frames_found_in_a_row(const Tally& tally);

#endif  // SCANTAPE_PICK_TALLY_H_
