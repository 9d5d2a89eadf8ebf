#include "pick/tally.h"

#include <algorithm>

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
  for (PayloadTally& p : f.payloads) {
    if (p.payload == payload) {
      p.shots.add(shot);
      return;
    }
  }
  PayloadTally added;
  added.payload = payload;
  added.shots.add(shot);
  f.payloads.push_back(added);
}

SeriesVerdict judge_series(const Tally& tally) {
  SeriesVerdict verdict;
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
    std::uint32_t most = 0;
    for (const PayloadTally& p : f.payloads)
      most = std::max(most, p.shots.count);
    std::vector<FirstShots> leaders;
    for (const PayloadTally& p : f.payloads)
      if (p.shots.count == most) leaders.push_back(p.shots);
    if (leaders.size() > 1) {
      std::sort(leaders.begin(), leaders.end(),
                [](const FirstShots& a, const FirstShots& b) {
                  return a.shots[0] < b.shots[0];
                });
      verdict.ambiguous.push_back({number, leaders});
      continue;
    }
    FrameWinner& winner = verdict.winners[n];
    winner.shot = leaders[0].shots[0];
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
