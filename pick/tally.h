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
#include <unordered_map>
#include <vector>

#include "capture/frame_decoder.h"

using Payload = std::array<std::uint8_t, kPayloadBytes>;

// The sender redraws the screen from the top down, one grid row of 40
// cells at a time: a payload is 24 rows of 5 bytes, the control block
// follows in the last grid row.
constexpr std::size_t kPayloadRowBytes = 5;
constexpr std::size_t kPayloadRows = kPayloadBytes / kPayloadRowBytes;

// How many shots a report names for one payload or one kind of fault.
constexpr std::size_t kNamedShots = 3;
// How many payloads a report names for one frame.
constexpr std::size_t kNamedPayloads = 3;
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

// Spreads payloads over the buckets of a hash table.
struct PayloadHash {
  std::size_t operator()(const Payload& payload) const;
};

struct FrameTally {
  // Shots that counted as this frame, and the first and last of them in
  // name order.
  std::uint32_t shots = 0;
  std::uint32_t first_shot = kNoShot;
  std::uint32_t last_shot = kNoShot;
  // Every payload once, in the order first tallied.
  std::vector<PayloadTally> payloads;
  // Where each payload is in |payloads|, so that a shot is tallied in
  // constant time however many payloads the frame has.
  std::unordered_map<Payload, std::uint32_t, PayloadHash> places;
};

struct Tally {
  // Indexed by frame number; entry 0 is never used.
  std::array<FrameTally, kMostFrames + 1> frames;
};

// Counts shot |shot| as frame |frame| (1-255) with |payload|.
void tally_shot(Tally& tally, std::uint8_t frame, const Payload& payload,
                std::uint32_t shot);

// The winning payload of frame |frame|: the one its winner carries first.
Payload winning_payload(const FrameTally& frame, std::uint32_t winner);

// Adds |part|, the tally of shots that all come after |into|'s, their
// indices |offset| further on, to |into|.
void add_tally(Tally& into, const Tally& part, std::uint32_t offset);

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

// Why a frame cannot be told.
enum class Ambiguity {
  // Two or more payloads that are not splices are each seen most often.
  kTie,
  // Every payload of the frame is a splice of others (see find_splices()).
  kOnlySplices,
  // A payload of the frame is exactly one of a neighbouring frame's, and
  // the frame has another: a screen torn just above the control block
  // shows the neighbour's whole payload over this frame's control block,
  // and no count of votes tells it from the frame's own.
  kNeighbourPayload,
};

// A frame whose payload cannot be told.
struct AmbiguousFrame {
  std::uint8_t frame = 0;
  // The competing payloads' shots, at most kNamedPayloads of them: for a
  // tie the tied payloads in the order of their first shot, for splices
  // the most frequent first.
  std::vector<FirstShots> competing;
  // Competing payloads beyond those named.
  std::uint32_t more = 0;
  Ambiguity reason = Ambiguity::kTie;
  // For kNeighbourPayload: the neighbour whose payload the first competing
  // one is.
  std::uint8_t neighbour = 0;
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

// Marks the payloads of |frame| that are row splices, which a shot caught
// while the screen was redrawn shows and which must never win: the top
// rows (1 to 23) of a payload of |next| over the rest of another payload
// of |frame| (a tear that left this frame's control block), or the top
// rows of another payload of |frame| over the rest of a payload of
// |previous|. Entry i is for frame.payloads[i]. At each of the 23 row
// boundaries the hashes of the rows on either side are sorted and searched:
// n log n in the number of payloads, never each against every other.
std::vector<bool> find_splices(const FrameTally& previous,
                               const FrameTally& frame, const FrameTally& next);

// The verdict on every frame: the payload seen most often among those that
// are not splices wins; a tie, a frame with splices only, or a frame with
// more than one payload of which one is exactly a neighbour's, is
// ambiguous. Neighbours that truly show the same bytes have one payload
// each and pass.
SeriesVerdict judge_series(const Tally& tally);

// Every shot that |tally| can name, in increasing order, each once: the
// first and last shot of each frame and the first shots of each payload.
// Their number depends on the payloads, not on the shots tallied.
std::vector<std::uint32_t> named_shots(const Tally& tally);

// Whether |control| is exactly the control block of a payload tallied as
// the frame it names: a picture that reads it at a grid but does not
// decode there shows that grid where the cells are, caught while redrawn
// (the control block, in the last row, is redrawn last) or damaged.
bool tallied_control_block(const Tally& tally, const ControlBlock& control);

// The highest frame F such that frames 1 to F were all seen, 0 for none.
std::uint8_t frames_found_in_a_row(const Tally& tally);

#endif  // SCANTAPE_PICK_TALLY_H_
