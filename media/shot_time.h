#ifndef SCANTAPE_MEDIA_SHOT_TIME_H_
#define SCANTAPE_MEDIA_SHOT_TIME_H_

// Presentation times of a recording's shots, in milliseconds from the start
// of its video stream: shown in shot names, written into file names, and
// read from a TIME option.

#include <cstdint>
#include <string>

// |ms| as "HH:MM:SS.mmm", the time in a shot's name (FILE@HH:MM:SS.mmm).
// Hours take more digits when there are more than 99; a time before the
// start of the stream has a leading '-'.
std::string shot_time_text(std::int64_t ms);

// |ms| as "HH-MM-SS.mmm": the same time with no colons, for file names.
std::string shot_time_file_text(std::int64_t ms);

// A TIME option read: |ms| when |ok|, else |reason| says what is wrong.
struct ShotTimeParse {
  bool ok = false;
  std::int64_t ms = 0;
  std::string reason;
};

// Reads seconds ("41.2", "7") or "[HH:]MM:SS[.mmm]" ("01:05", "1:02:03.5"),
// with at most 3 decimals; in the colon form the seconds, and the minutes
// after hours, are below 60. Anything else is refused with a reason.
ShotTimeParse parse_shot_time(const std::string& text);

#endif  // SCANTAPE_MEDIA_SHOT_TIME_H_
