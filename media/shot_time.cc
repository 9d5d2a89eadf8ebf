/*
 * Turns millisecond counts into clock text and reads typed times back into milliseconds. Both
 * writers share one formatter and differ just in the separator, ':' or '-'. The parser cuts off
 * the decimals, splits the rest at colons, checks the fields and adds them up; the first failed
 * check returns a reason that quotes the input. It takes neither a sign nor '-' between fields, so
 * negative times and the file form do not read back.
 */
#include "media/shot_time.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kMinutesPerHour = 60;
// More digits in one field than this cannot be a time of a recording, and
// would overflow the milliseconds.
constexpr std::size_t kMostFieldDigits = 9;
constexpr std::size_t kMostDecimals = 3;

const char kTimeForms[] = "use seconds (41.2) or [HH:]MM:SS[.mmm] (00:41.200)";

// Peels off the smallest unit first, each remainder being one field: -1500 has magnitude 1500, so
// 500 ms and 1 s, giving "-00:00:01.500" with ':'. Hours are not wrapped into days and may take
// more than two digits.
std::string time_text(std::int64_t ms, char separator) {
  const bool before_start = ms < 0;
  // Counted as unsigned so that the most negative value has a magnitude.
  std::uint64_t magnitude = before_start ? 0 - static_cast<std::uint64_t>(ms)
                                         : static_cast<std::uint64_t>(ms);
  const std::uint64_t millis = magnitude % kMsPerSecond;
  magnitude /= kMsPerSecond;
  const std::uint64_t seconds = magnitude % kSecondsPerMinute;
  magnitude /= kSecondsPerMinute;
  const std::uint64_t minutes = magnitude % kMinutesPerHour;
  const std::uint64_t hours = magnitude / kMinutesPerHour;
  char text[48];
  std::snprintf(text, sizeof text, "%s%02llu%c%02llu%c%02llu.%03llu",
                before_start ? "-" : "", static_cast<unsigned long long>(hours),
                separator, static_cast<unsigned long long>(minutes), separator,
                static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(millis));
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of 1 to kMostFieldDigits decimal digits.
bool field_value(const std::string& digits, std::int64_t& value) {
  // An empty field, as in "1::30" or an empty text, is refused here.
  if (digits.empty() || digits.size() > kMostFieldDigits) return false;
  value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

ShotTimeParse refused(const std::string& text, const std::string& why) {
  ShotTimeParse result;
  result.reason = "\"" + text + "\" is not a time: " + why;
  return result;
}

}  // namespace

std::string shot_time_text(std::int64_t ms) { return time_text(ms, ':'); }

std::string shot_time_file_text(std::int64_t ms) { return time_text(ms, '-'); }

ShotTimeParse parse_shot_time(const std::string& text) {
  // The fraction of a second, after the one '.', as milliseconds.
  std::string whole = text;
  std::int64_t millis = 0;
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    const std::string decimals = text.substr(point + 1);
    whole = text.substr(0, point);
    if (decimals.empty() ||
        decimals.find_first_not_of("0123456789") != std::string::npos)
      return refused(text, kTimeForms);
    if (decimals.size() > kMostDecimals)
      return refused(text, "at most 3 decimals, a millisecond");
    // Each decimal is worth a tenth of the one before, starting at 100 ms: "2" gives 200 and "05"
    // gives 50.
    std::int64_t scale = kMsPerSecond;
    for (char c : decimals) {
      scale /= 10;
      millis += (c - '0') * scale;
    }
  }

  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = whole.find(':', start);
    // For the last field |colon| is npos, and substr cuts the huge count down to what is left.
    fields.push_back(whole.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() > 3) return refused(text, kTimeForms);
  std::vector<std::int64_t> values(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // In the colon form every field after the first has two digits.
    if (i > 0 && fields[i].size() != 2) return refused(text, kTimeForms);
    if (!field_value(fields[i], values[i])) return refused(text, kTimeForms);
  }

  std::int64_t seconds = values.back();
  // The first field has no upper limit of its own: "90" is 90 seconds and "75:30" is 4530, while
  // "1:75:30" is refused.
  if (fields.size() >= 2) {
    if (seconds >= kSecondsPerMinute)
      return refused(text, "the seconds must be below 60");
    const std::int64_t minutes = values[values.size() - 2];
    if (fields.size() == 3 && minutes >= kMinutesPerHour)
      return refused(text, "the minutes must be below 60");
    seconds += minutes * kSecondsPerMinute;
    if (fields.size() == 3)
      seconds += values[0] * kMinutesPerHour * kSecondsPerMinute;
  }
  ShotTimeParse result;
  result.ok = true;
  // Nine digits of hours come to under 3.6e15 ms, well within 64 bits.
  result.ms = seconds * kMsPerSecond + millis;
  return result;
}
