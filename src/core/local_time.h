// Calendar arithmetic and fast Unix-time to local-time conversion in the
// process's time zone (TZ), as the statistics need it for every history row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace quirn {

// Division rounding toward negative infinity.
int64_t floor_div(int64_t a, int64_t b);

// "%Y-%m-%d" for a day number, and the day number of such a text (nothing
// when it is not a valid date in that form).
std::string format_date(int64_t days);
std::optional<int64_t> parse_date(const std::string& text);

struct LocalTime {
  int64_t day = 0;  // local day number (days since 1970-01-01)
  int weekday = 0;  // 0 = Sunday
  int hour = 0;     // 0..23
};

// Converts Unix seconds to local time with the zone rules of localtime_r,
// asking the C library once per quarter hour of time seen rather than once
// per call (zone offsets only change on quarter-hour boundaries).
class LocalTimeConverter {
 public:
  LocalTime convert(int64_t unix_seconds);

 private:
  std::optional<long> offset_for(int64_t unix_seconds);
  std::unordered_map<int64_t, std::optional<long>> offsets_;  // quarter hour -> UTC offset, if uniform
};

}  // namespace quirn
