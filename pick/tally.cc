/*
 * Counts votes for the payloads seen under each frame number and decides which payload, if one can
 * be told, stands for each frame. Shots enter through tally_shot(), or as the tally of a stretch
 * of shots through add_tally(), and judge_series() reads the finished tally. For each frame up to
 * the highest seen it reports a winner, a gap or an ambiguity, with find_splices() ruling out
 * payloads mixed from two frames. Payloads are referred to by their index in the frame's list,
 * which the lookup map must match, and the smallest shot index kept for a payload serves as its
 * name.
 */
#include "pick/tally.h"

#include <algorithm>
#include <string_view>

namespace {

// Rows |first| to |last| (excluded) of |payload|, as bytes to hash.
std::string_view payload_rows(const Payload& payload, std::size_t first,
                              std::size_t last) {
  // A view, not a copy: it is valid as long as the payload stays where it is.
  return std::string_view(
      reinterpret_cast<const char*>(payload.data()) + first * kPayloadRowBytes,
      (last - first) * kPayloadRowBytes);
}

// A run of rows of one payload, known by a hash of its bytes; keys are
// sorted by hash, and payloads whose hashes match are compared byte by byte.
struct RowsKey {
  std::uint64_t hash = 0;
  std::uint32_t payload = 0;
  // The payload index is left out on purpose, so that equal_range() finds every payload sharing a
  // hash.
  bool operator<(const RowsKey& other) const { return hash < other.hash; }
};

// With the xor-then-multiply step of hash_row() these make the 64-bit FNV-1a hash. A collision
// costs time but no correctness, as has_rows() compares the bytes.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kHashPrime = 0x100000001b3ULL;

// Continues a running hash by one row, so a stretch grows without rehashing. The result depends on
// the order of the rows: two hashes are comparable only when their rows were fed in the same
// order. The multiplication wraps, as unsigned arithmetic defines.
std::uint64_t hash_row(std::uint64_t hash, const Payload& payload,
                       std::size_t row) {
  for (std::size_t b = 0; b < kPayloadRowBytes; ++b) {
    hash ^= payload[row * kPayloadRowBytes + b];
    hash *= kHashPrime;
  }
  return hash;
}

// For every payload of a frame and every row boundary, the hash of the rows
// above it and of the rows below it: [boundary * payloads + payload].
struct BoundaryHashes {
  std::vector<std::uint64_t> tops;
  std::vector<std::uint64_t> rests;
};

// One pass per payload fills both tables. Tops grow downwards from row 0 and rests grow upwards
// from the last row, so each step adds a single row to either. Entries for boundary 0 stay zero
// and are not read, as find_splices() starts at 1.
BoundaryHashes boundary_hashes(const FrameTally& frame) {
  const std::size_t n = frame.payloads.size();
  BoundaryHashes hashes;
  hashes.tops.resize(kPayloadRows * n);
  hashes.rests.resize(kPayloadRows * n);
  for (std::size_t i = 0; i < n; ++i) {
    const Payload& p = frame.payloads[i].payload;
    std::uint64_t top = kHashStart, rest = kHashStart;
    for (std::size_t k = 1; k < kPayloadRows; ++k) {
      top = hash_row(top, p, k - 1);
      hashes.tops[k * n + i] = top;
      rest = hash_row(rest, p, kPayloadRows - k);
      // At k = 1 the rest holds just the last row and belongs to boundary kPayloadRows - 1; at k =
      // 2 it holds the last two, one boundary higher up.
      hashes.rests[(kPayloadRows - k) * n + i] = rest;
    }
  }
  return hashes;
}

// The keys of boundary |k| of |hashes| (of |n| payloads), sorted.
std::vector<RowsKey> sorted_keys(const std::vector<std::uint64_t>& hashes,
                                 std::size_t k, std::size_t n) {
  std::vector<RowsKey> keys(n);
  for (std::size_t i = 0; i < n; ++i)
    keys[i] = {hashes[k * n + i], static_cast<std::uint32_t>(i)};
  // Payloads with equal hashes may come out in any order, which does no harm because has_rows()
  // walks the whole run of them.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// True when a payload of |owner| other than |self| (kNoShot for none) has
// the same rows |first| to |last| as |payload|; |keys| are those rows'.
bool has_rows(const std::vector<RowsKey>& keys, const FrameTally& owner,
              std::uint64_t hash, const Payload& payload, std::size_t first,
              std::size_t last, std::uint32_t self) {
  // The 0 is a filler that the comparison ignores. |hash| must cover the same rows as the keys,
  // fed in the same order, or matches are missed.
  const auto range =
      std::equal_range(keys.begin(), keys.end(), RowsKey{hash, 0});
  const std::string_view rows = payload_rows(payload, first, last);
  for (auto key = range.first; key != range.second; ++key)
    if (key->payload != self &&
        payload_rows(owner.payloads[key->payload].payload, first, last) == rows)
      return true;
  return false;
}

// The first |kNamedPayloads| of |order| as competing payloads of |frame|.
AmbiguousFrame ambiguous_frame(std::uint8_t number, const FrameTally& frame,
                               const std::vector<std::uint32_t>& order,
                               Ambiguity reason) {
  // The caller's order decides which payloads are named; those past kNamedPayloads are only
  // counted in |more|.
  AmbiguousFrame ambiguous;
  ambiguous.frame = number;
  ambiguous.reason = reason;
  for (std::size_t i = 0; i < order.size() && i < kNamedPayloads; ++i)
    ambiguous.competing.push_back(frame.payloads[order[i]].shots);
  ambiguous.more =
      static_cast<std::uint32_t>(order.size() - ambiguous.competing.size());
  return ambiguous;
}

}  // namespace

// Hashes the whole payload for the map from payload to list index.
std::size_t PayloadHash::operator()(const Payload& payload) const {
  return std::hash<std::string_view>()(payload_rows(payload, 0, kPayloadRows));
}

// Keeps the smallest kNamedShots indices in ascending order, whatever order they arrive in, while
// |count| covers every shot. If there were three places holding 4, 7 and 9, adding 5 would drop 9,
// move 7 up and leave 4, 5, 7.
void FirstShots::add(std::uint32_t shot) {
  ++count;
  if (named == kNamedShots && shot > shots[named - 1]) return;
  // Opens a new place while there is room; after that the last place, which holds the largest
  // index, is given up.
  std::size_t at = named < kNamedShots ? named++ : kNamedShots - 1;
  // Keep the indices sorted: move the larger ones up one place.
  while (at > 0 && shots[at - 1] > shot) {
    shots[at] = shots[at - 1];
    --at;
  }
  shots[at] = shot;
}

void tally_shot(Tally& tally, std::uint8_t frame, const Payload& payload,
                std::uint32_t shot) {
  FrameTally& f = tally.frames[frame];
  ++f.shots;
  // Shots may come in any order, so both ends are compared by index. The kNoShot test comes first
  // because that value marks an empty frame and is no index.
  if (f.first_shot == kNoShot || shot < f.first_shot) f.first_shot = shot;
  if (f.last_shot == kNoShot || shot > f.last_shot) f.last_shot = shot;
  // Offers the index a new payload would get; for a known one the map keeps its entry. The push
  // below must follow each insertion, or map and list drift apart.
  const auto place = f.places.try_emplace(
      payload, static_cast<std::uint32_t>(f.payloads.size()));
  if (place.second) {
    PayloadTally added;
    added.payload = payload;
    f.payloads.push_back(added);
  }
  f.payloads[place.first->second].shots.add(shot);
}

// Adds a tally whose shots are numbered from its own start, with |offset| turning them into
// indices of the whole pile. Named shots are replayed through tally_shot(), the others are known
// only by number and are added as counts. Of 10 shots with 4 named, 4 are replayed and 6 added.
void add_tally(Tally& into, const Tally& part, std::uint32_t offset) {
  for (std::size_t n = 1; n <= kMostFrames; ++n) {
    const FrameTally& from = part.frames[n];
    if (from.shots == 0) continue;
    FrameTally& to = into.frames[n];
    std::uint32_t named = 0;
    for (const PayloadTally& p : from.payloads) {
      for (std::size_t i = 0; i < p.shots.named; ++i)
        tally_shot(into, static_cast<std::uint8_t>(n), p.payload,
                   p.shots.shots[i] + offset);
      named += static_cast<std::uint32_t>(p.shots.named);
      // Looked up after the replay, because that may have grown the list and moved its elements.
      // The entry exists, since a listed payload has at least one named shot.
      PayloadTally& added = to.payloads[to.places.at(p.payload)];
      added.shots.count +=
          p.shots.count - static_cast<std::uint32_t>(p.shots.named);
    }
    // The replay has already counted the named shots, so only the remainder is added.
    to.shots += from.shots - named;
    // The last shot need not be a named one, so it is taken from the part directly. This relies on
    // parts being added in pile order, with later shots having larger indices. The first shot
    // needs no such step: it is always named.
    to.last_shot = from.last_shot + offset;
  }
}

// Flags payloads that are rows of two frames joined at a row boundary: the next frame over this
// one, or this one over the previous. For instance, at boundary 3 a payload is flagged if rows 0
// to 2 match one of the next frame and the rest matches another payload of this frame. That other
// payload may be flagged itself.
std::vector<bool> find_splices(const FrameTally& previous,
                               const FrameTally& frame,
                               const FrameTally& next) {
  const std::size_t n = frame.payloads.size();
  std::vector<bool> splices(n, false);
  // A splice is made of another payload of the same frame: one payload
  // alone is never one.
  if (n < 2 || (previous.payloads.empty() && next.payloads.empty()))
    return splices;
  const BoundaryHashes own = boundary_hashes(frame);
  const BoundaryHashes before = boundary_hashes(previous);
  const BoundaryHashes after = boundary_hashes(next);
  // Both parts have at least one row. A payload that is wholly a neighbour's is a separate case,
  // which judge_series() handles before it calls here.
  for (std::size_t k = 1; k < kPayloadRows; ++k) {
    // Top rows of the next frame over the rest of another of this frame.
    if (!next.payloads.empty()) {
      const auto next_tops = sorted_keys(after.tops, k, next.payloads.size());
      // This frame's rests are sorted only once a top matches.
      std::vector<RowsKey> own_rests;
      for (std::size_t i = 0; i < n; ++i) {
        if (splices[i]) continue;
        const Payload& p = frame.payloads[i].payload;
        if (!has_rows(next_tops, next, own.tops[k * n + i], p, 0, k, kNoShot))
          continue;
        // Empty can stand for not yet sorted, as there are at least two payloads here.
        if (own_rests.empty()) own_rests = sorted_keys(own.rests, k, n);
        // Its own index is excluded, since a payload always matches its own rows and would be
        // flagged on the top alone.
        if (has_rows(own_rests, frame, own.rests[k * n + i], p, k, kPayloadRows,
                     static_cast<std::uint32_t>(i)))
          splices[i] = true;
      }
    }
    // Top rows of another of this frame over the rest of the previous one.
    if (!previous.payloads.empty()) {
      // The mirror case: here the neighbour supplies the lower rows, so its rests are looked up
      // first and this frame's tops second.
      const auto previous_rests =
          sorted_keys(before.rests, k, previous.payloads.size());
      // This frame's tops are sorted only once a rest matches.
      std::vector<RowsKey> own_tops;
      for (std::size_t i = 0; i < n; ++i) {
        if (splices[i]) continue;
        const Payload& p = frame.payloads[i].payload;
        if (!has_rows(previous_rests, previous, own.rests[k * n + i], p, k,
                      kPayloadRows, kNoShot))
          continue;
        if (own_tops.empty()) own_tops = sorted_keys(own.tops, k, n);
        if (has_rows(own_tops, frame, own.tops[k * n + i], p, 0, k,
                     static_cast<std::uint32_t>(i)))
          splices[i] = true;
      }
    }
  }
  return splices;
}

// Each frame up to the highest seen ends in exactly one list: missing, ambiguous or winners. The
// tests run in a fixed order: no shots, a neighbour's payload, only splices, a tie, and last a
// winner. Frames above the highest are not reported, as nothing in the tally shows they exist.
SeriesVerdict judge_series(const Tally& tally) {
  SeriesVerdict verdict;
  // The neighbour above frame 255: no payloads.
  const FrameTally none;
  for (std::size_t n = kMostFrames; n >= 1; --n) {
    if (tally.frames[n].shots != 0) {
      verdict.highest = static_cast<std::uint8_t>(n);
      break;
    }
  }
  // The counter is wider than a byte: with a highest frame of 255 an 8-bit one would wrap to 0 and
  // never leave the loop.
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const FrameTally& f = tally.frames[n];
    const auto number = static_cast<std::uint8_t>(n);
    if (f.shots == 0) {
      MissingFrame missing;
      missing.frame = number;
      // Finds the nearest seen frames on both sides. With frames 1, 2 and 5 seen, frames 3 and 4
      // both lie between the last shot of 2 and the first shot of 5. Below there may be none;
      // above there always is, as the highest frame has shots.
      for (std::size_t below = n - 1; below >= 1; --below) {
        if (tally.frames[below].shots != 0) {
          missing.before_frame = static_cast<std::uint8_t>(below);
          missing.before = tally.frames[below].last_shot;
          break;
        }
      }
      for (std::size_t above = n + 1; above <= verdict.highest; ++above) {
        if (tally.frames[above].shots != 0) {
          missing.after_frame = static_cast<std::uint8_t>(above);
          missing.after = tally.frames[above].first_shot;
          break;
        }
      }
      verdict.missing.push_back(missing);
      continue;
    }
    const FrameTally& previous = tally.frames[n - 1];
    const FrameTally& next = n < kMostFrames ? tally.frames[n + 1] : none;
    // A lone payload is let through even if a neighbour has the same one, so two frames with equal
    // contents can both win.
    if (f.payloads.size() > 1) {
      // The payloads that are a neighbour's whole payload come first, in
      // the order of their first shot, then the others, most seen first.
      std::vector<std::uint32_t> order;
      std::uint8_t neighbour = 0;
      for (std::size_t i = 0; i < f.payloads.size(); ++i) {
        const Payload& p = f.payloads[i].payload;
        const bool above = next.places.count(p) != 0;
        const bool below = previous.places.count(p) != 0;
        if (!above && !below) continue;
        // Only the first match sets the neighbour reported, and the next frame is preferred when
        // both neighbours have the payload.
        if (order.empty())
          neighbour = static_cast<std::uint8_t>(above ? n + 1 : n - 1);
        order.push_back(static_cast<std::uint32_t>(i));
      }
      if (!order.empty()) {
        std::vector<std::uint32_t> rest;
        for (std::uint32_t i = 0; i < f.payloads.size(); ++i)
          if (std::find(order.begin(), order.end(), i) == order.end())
            rest.push_back(i);
        // Equal counts fall back to the earliest shot, so the order does not depend on how the
        // sort treats equals.
        std::sort(rest.begin(), rest.end(),
                  [&f](std::uint32_t a, std::uint32_t b) {
                    const std::uint32_t ca = f.payloads[a].shots.count;
                    const std::uint32_t cb = f.payloads[b].shots.count;
                    return ca != cb ? ca > cb
                                    : f.payloads[a].shots.shots[0] <
                                          f.payloads[b].shots.shots[0];
                  });
        order.insert(order.end(), rest.begin(), rest.end());
        AmbiguousFrame ambiguous =
            ambiguous_frame(number, f, order, Ambiguity::kNeighbourPayload);
        ambiguous.neighbour = neighbour;
        verdict.ambiguous.push_back(std::move(ambiguous));
        continue;
      }
    }
    const std::vector<bool> splices = find_splices(previous, f, next);
    // The best count among payloads that are not splices. It stays 0 only when every payload is a
    // splice, since each has at least one shot.
    std::uint32_t most = 0;
    for (std::size_t i = 0; i < f.payloads.size(); ++i)
      if (!splices[i]) most = std::max(most, f.payloads[i].shots.count);
    std::vector<std::uint32_t> leaders;
    // With nothing but splices all payloads become leaders, so that the report can list them.
    for (std::size_t i = 0; i < f.payloads.size(); ++i)
      if (most != 0 ? !splices[i] && f.payloads[i].shots.count == most : true)
        leaders.push_back(static_cast<std::uint32_t>(i));
    const auto first_shot = [&f](std::uint32_t a, std::uint32_t b) {
      return f.payloads[a].shots.shots[0] < f.payloads[b].shots.shots[0];
    };
    if (most == 0) {
      // Only splices: the most frequent first.
      std::sort(leaders.begin(), leaders.end(),
                [&f, &first_shot](std::uint32_t a, std::uint32_t b) {
                  const std::uint32_t ca = f.payloads[a].shots.count;
                  const std::uint32_t cb = f.payloads[b].shots.count;
                  return ca != cb ? ca > cb : first_shot(a, b);
                });
      verdict.ambiguous.push_back(
          ambiguous_frame(number, f, leaders, Ambiguity::kOnlySplices));
      continue;
    }
    // Equal votes are not settled by the earliest shot; that merely orders the report.
    if (leaders.size() > 1) {
      std::sort(leaders.begin(), leaders.end(), first_shot);
      verdict.ambiguous.push_back(
          ambiguous_frame(number, f, leaders, Ambiguity::kTie));
      continue;
    }
    FrameWinner& winner = verdict.winners[n];
    winner.shot = f.payloads[leaders[0]].shots.shots[0];
    winner.votes = most;
    // Includes the shots of splices. With a splice seen 7 times and others 4 and 3 times, the
    // winner has 4 votes and 10 outvoted.
    winner.outvoted = f.shots - most;
  }
  return verdict;
}

// True when the control block fits the payload sum of at least one payload tallied under the frame
// it names. The number is used as an index only after the check that there is one.
bool tallied_control_block(const Tally& tally, const ControlBlock& control) {
  // A control block without a frame number names none of them.
  if (!control_holds_frame(control, 0)) return false;
  for (const PayloadTally& p : tally.frames[control[2]].payloads)
    if (control_decodes(control, payload_sum(p.payload), 0)) return true;
  return false;
}

// Stops at the first gap: frames 1, 2, 3 and 5 give 3, and without frame 1 the result is 0.
std::uint8_t frames_found_in_a_row(const Tally& tally) {
  std::size_t n = 0;
  while (n < kMostFrames && tally.frames[n + 1].shots != 0) ++n;
  return static_cast<std::uint8_t>(n);
}

// Gathers, sorted and without repeats, the shot indices that judge_series() can put into its
// verdict. A frame's last shot is added separately because it may not be among a payload's named
// ones.
std::vector<std::uint32_t> named_shots(const Tally& tally) {
  std::vector<std::uint32_t> shots;
  for (const FrameTally& frame : tally.frames) {
    if (frame.shots == 0) continue;
    shots.push_back(frame.first_shot);
    shots.push_back(frame.last_shot);
    for (const PayloadTally& p : frame.payloads)
      shots.insert(
          shots.end(), p.shots.shots.begin(),
          p.shots.shots.begin() + static_cast<std::ptrdiff_t>(p.shots.named));
  }
  std::sort(shots.begin(), shots.end());
  shots.erase(std::unique(shots.begin(), shots.end()), shots.end());
  return shots;
}

// |winner| must be the shot judge_series() chose, the payload's smallest index; another of its
// shots is not found. With no match the result is a default payload, not an error.
Payload winning_payload(const FrameTally& frame, std::uint32_t winner) {
  for (const PayloadTally& p : frame.payloads)
    if (p.shots.named != 0 && p.shots.shots[0] == winner) return p.payload;
  return Payload{};
}
