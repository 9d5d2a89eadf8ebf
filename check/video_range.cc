/*
 * Turns two optional texts into one range, stopping at the first that cannot be parsed, so a bad
 * --from hides a bad --to.
 */
#include "check/video_range.h"

#include "media/shot_time.h"

VideoTimeRange parse_video_range(const std::optional<std::string>& from,
                                 const std::optional<std::string>& to) {
  VideoTimeRange range;
  if (from) {
    const ShotTimeParse parsed = parse_shot_time(*from);
    if (!parsed.ok) {
      range.reason = "--from: " + parsed.reason;
      return range;
    }
    range.from_ms = parsed.ms;
  }
  if (to) {
    const ShotTimeParse parsed = parse_shot_time(*to);
    if (!parsed.ok) {
      range.reason = "--to: " + parsed.reason;
      return range;
    }
    range.to_ms = parsed.ms;
  }
  // Equal ends pass: "7" and "7.000" give the single instant 7000 to 7000.
  if (range.from_ms > range.to_ms) {
    range.reason = "--from " + *from + " is after --to " + *to;
    return range;
  }
  range.ok = true;
  return range;
}
