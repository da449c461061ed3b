#include "core/local_time.h"

#include <cstdio>
#include <ctime>

namespace quirn {
namespace {

constexpr int64_t QUARTER_HOUR = 900;

long utc_offset(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

namespace {

// Days since 1970-01-01 for a proleptic Gregorian date, and back: Howard
// Hinnant's algorithms (public domain).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

}  // namespace

std::string format_date(int64_t days) {
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

std::optional<int64_t> parse_date(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  int64_t days = days_from_civil(y, m, d);
  if (format_date(days) != text) return std::nullopt;  // 2025-02-30 and the like
  return days;
}

std::optional<long> LocalTimeConverter::offset_for(int64_t unix_seconds) {
  int64_t bucket = floor_div(unix_seconds, QUARTER_HOUR);
  auto it = offsets_.find(bucket);
  if (it != offsets_.end()) return it->second;
  long first = utc_offset(bucket * QUARTER_HOUR);
  long last = utc_offset(bucket * QUARTER_HOUR + QUARTER_HOUR - 1);
  std::optional<long> uniform = first == last ? std::optional<long>(first) : std::nullopt;
  offsets_.emplace(bucket, uniform);
  return uniform;
}

LocalTime LocalTimeConverter::convert(int64_t unix_seconds) {
  // Historic offsets that are not whole quarter hours fall back to the
  // C library for every call.
  long offset = offset_for(unix_seconds).value_or(utc_offset(unix_seconds));
  int64_t local = unix_seconds + offset;
  LocalTime out;
  out.day = floor_div(local, 86400);
  out.hour = static_cast<int>((local - out.day * 86400) / 3600);
  out.weekday = static_cast<int>(((out.day % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return out;
}

}  // namespace quirn
