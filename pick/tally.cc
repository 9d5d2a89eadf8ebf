#include "pick/tally.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// Rows |first| to |last| (excluded) of |payload|, as bytes to hash.
std::string_view payload_rows(const Payload& payload, std::size_t first,
                              std::size_t last) {
  return std::string_view(
      reinterpret_cast<const char*>(payload.data()) + first * kPayloadRowBytes,
      (last - first) * kPayloadRowBytes);
}

// How many payloads of |frame| have each run of rows |first| to |last|.
std::unordered_map<std::string_view, std::uint32_t> row_counts(
    const FrameTally& frame, std::size_t first, std::size_t last) {
  std::unordered_map<std::string_view, std::uint32_t> counts;
  counts.reserve(frame.payloads.size());
  for (const PayloadTally& p : frame.payloads)
    ++counts[payload_rows(p.payload, first, last)];
  return counts;
}

// The runs of rows |first| to |last| that payloads of |frame| have.
std::unordered_set<std::string_view> row_set(const FrameTally& frame,
                                             std::size_t first,
                                             std::size_t last) {
  std::unordered_set<std::string_view> runs;
  runs.reserve(frame.payloads.size());
  for (const PayloadTally& p : frame.payloads)
    runs.insert(payload_rows(p.payload, first, last));
  return runs;
}

std::uint32_t count_of(
    const std::unordered_map<std::string_view, std::uint32_t>& counts,
    std::string_view rows) {
  const auto found = counts.find(rows);
  return found == counts.end() ? 0 : found->second;
}

// The first |kNamedPayloads| of |order| as competing payloads of |frame|.
AmbiguousFrame ambiguous_frame(std::uint8_t number, const FrameTally& frame,
                               const std::vector<std::uint32_t>& order,
                               Ambiguity reason) {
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

std::size_t PayloadHash::operator()(const Payload& payload) const {
  return std::hash<std::string_view>()(payload_rows(payload, 0, kPayloadRows));
}

void FirstShots::add(std::uint32_t shot) {
  ++count;
  if (named == kNamedShots && shot > shots[named - 1]) return;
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
  if (f.first_shot == kNoShot || shot < f.first_shot) f.first_shot = shot;
  if (f.last_shot == kNoShot || shot > f.last_shot) f.last_shot = shot;
  const auto place = f.places.try_emplace(
      payload, static_cast<std::uint32_t>(f.payloads.size()));
  if (place.second) {
    PayloadTally added;
    added.payload = payload;
    f.payloads.push_back(added);
  }
  f.payloads[place.first->second].shots.add(shot);
}

std::vector<bool> find_splices(const FrameTally& previous,
                               const FrameTally& frame,
                               const FrameTally& next) {
  std::vector<bool> splices(frame.payloads.size(), false);
  // A splice is made of another payload of the same frame: one payload
  // alone is never one.
  if (frame.payloads.size() < 2) return splices;
  for (std::size_t top = 1; top < kPayloadRows; ++top) {
    // Top rows of the next frame over the rest of another of this frame.
    const auto next_tops = row_set(next, 0, top);
    const auto own_rests = row_counts(frame, top, kPayloadRows);
    // Top rows of another of this frame over the rest of the previous one.
    const auto own_tops = row_counts(frame, 0, top);
    const auto previous_rests = row_set(previous, top, kPayloadRows);
    for (std::size_t i = 0; i < frame.payloads.size(); ++i) {
      if (splices[i]) continue;
      const Payload& p = frame.payloads[i].payload;
      const std::string_view upper = payload_rows(p, 0, top);
      const std::string_view lower = payload_rows(p, top, kPayloadRows);
      // Payloads are distinct: a count of two means another payload.
      if ((next_tops.count(upper) != 0 && count_of(own_rests, lower) >= 2) ||
          (count_of(own_tops, upper) >= 2 && previous_rests.count(lower) != 0))
        splices[i] = true;
    }
  }
  return splices;
}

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
  for (std::size_t n = 1; n <= verdict.highest; ++n) {
    const FrameTally& f = tally.frames[n];
    const auto number = static_cast<std::uint8_t>(n);
    if (f.shots == 0) {
      MissingFrame missing;
      missing.frame = number;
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
    const std::vector<bool> splices = find_splices(
        tally.frames[n - 1], f, n < kMostFrames ? tally.frames[n + 1] : none);
    std::uint32_t most = 0;
    for (std::size_t i = 0; i < f.payloads.size(); ++i)
      if (!splices[i]) most = std::max(most, f.payloads[i].shots.count);
    std::vector<std::uint32_t> leaders;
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
    if (leaders.size() > 1) {
      std::sort(leaders.begin(), leaders.end(), first_shot);
      verdict.ambiguous.push_back(
          ambiguous_frame(number, f, leaders, Ambiguity::kTie));
      continue;
    }
    FrameWinner& winner = verdict.winners[n];
    winner.shot = f.payloads[leaders[0]].shots.shots[0];
    winner.votes = most;
    winner.outvoted = f.shots - most;
  }
  return verdict;
}

std::uint8_t frames_found_in_a_row(const Tally& tally) {
  std::size_t n = 0;
  while (n < kMostFrames && tally.frames[n + 1].shots != 0) ++n;
  return static_cast<std::uint8_t>(n);
}
