#ifndef SCANTAPE_CHECK_VIDEO_RANGE_H_
#define SCANTAPE_CHECK_VIDEO_RANGE_H_

// The span of presentation times that scantape-check judges in each
// recording, as --from and --to give it.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// The presentation times to check, in milliseconds, both ends included.
// |reason| says what is wrong with the options when not |ok|.
struct VideoTimeRange {
  bool ok = false;
  std::int64_t from_ms = 0;
  std::int64_t to_ms = std::numeric_limits<std::int64_t>::max();
  std::string reason;
};

// Reads the --from and --to values (absent: from the start, to the end),
// each as seconds ("41.2") or [HH:]MM:SS[.mmm]; from must not be after to.
VideoTimeRange parse_video_range(const std::optional<std::string>& from,
                                 const std::optional<std::string>& to);

#endif  // SCANTAPE_CHECK_VIDEO_RANGE_H_
