#include "services/usage_stats.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "core/log.h"
#include "core/text.h"
#include "core/try.h"
#include "services/database.h"
#include "services/sqlite_statement.h"

namespace quirn {
namespace {

constexpr const char* WEEKDAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr int64_t DAY_MS = 86'400'000;

// Days since 1970-01-01 of a "%Y-%m-%d" date, or nothing.
std::optional<int64_t> day_number(const std::string& date) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  // Civil-from-days inverse (Howard Hinnant's algorithm).
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string local_date(int64_t unix_ms) {
  std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

int64_t parse_leading_int(const std::string& s) {
  try {
    size_t used = 0;
    long long v = std::stoll(s, &used);
    return used == s.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

std::expected<int64_t, DatabaseError> count_query(sqlite3* db, const char* sql, std::optional<int64_t> param = {}) {
  QUIRN_TRY(auto stmt, SqliteStatement::prepare(db, sql));
  if (param) QUIRN_CHECK(stmt.bind(1, *param));
  QUIRN_CHECK(stmt.step());
  return stmt.integer(0);
}

// The readable texts of the first column.
std::vector<std::string> text_column(SqliteStatement& stmt) {
  std::vector<std::string> texts;
  stmt.for_each_row([&](const SqliteStatement& row) {
    if (auto text = row.text(0)) texts.push_back(std::move(*text));
  });
  return texts;
}

// The first row of a "key, count" grouping, or nothing on failure or no row.
std::optional<std::pair<std::string, int64_t>> top_group(sqlite3* db, const char* sql) {
  auto stmt = SqliteStatement::prepare(db, sql);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto key = stmt->text(0);
  auto count = stmt->integer(1);
  if (!key || !count) return std::nullopt;
  return std::pair{*key, *count};
}

}  // namespace

void to_json(Json& j, const DailyCount& d) { j = Json{{"date", d.date}, {"count", d.count}}; }
void to_json(Json& j, const TagCount& t) { j = Json{{"tag", t.tag}, {"count", t.count}}; }

void to_json(Json& j, const UsageStats& s) {
  j = Json{{"total_transcriptions", s.total_transcriptions},
           {"transcribe_count", s.transcribe_count},
           {"prompt_refine_count", s.prompt_refine_count},
           {"total_prompts", s.total_prompts},
           {"total_words", s.total_words},
           {"total_characters", s.total_characters},
           {"total_recording_seconds", s.total_recording_seconds},
           {"average_words_per_transcription", s.average_words_per_transcription},
           {"longest_transcription_words", s.longest_transcription_words},
           {"busiest_day", s.busiest_day},
           {"busiest_day_count", s.busiest_day_count},
           {"busiest_hour", s.busiest_hour},
           {"busiest_hour_count", s.busiest_hour_count},
           {"current_streak_days", s.current_streak_days},
           {"longest_streak_days", s.longest_streak_days},
           {"first_transcription_date", s.first_transcription_date ? Json(*s.first_transcription_date) : Json()},
           {"transcriptions_today", s.transcriptions_today},
           {"transcriptions_this_week", s.transcriptions_this_week},
           {"words_today", s.words_today},
           {"daily_counts", s.daily_counts},
           {"top_tags", s.top_tags}};
}

Streaks compute_streaks(const std::vector<std::string>& dates_newest_first, const std::string& today) {
  Streaks out;
  auto today_day = day_number(today);
  std::optional<int64_t> previous;
  int64_t run = 0;
  bool current_open = false;
  for (const auto& date : dates_newest_first) {
    auto day = day_number(date);
    if (!day) continue;
    if (!previous) {
      run = 1;
      if (today_day && (*day == *today_day || *day == *today_day - 1)) {
        out.current = 1;
        current_open = true;
      }
    } else if (*previous - *day == 1) {
      run += 1;
      if (current_open) out.current = run;
    } else {
      out.longest = std::max(out.longest, run);
      run = 1;
      current_open = false;
    }
    previous = day;
  }
  out.longest = std::max(out.longest, run);
  return out;
}

std::vector<TagCount> top_tags(const std::vector<std::string>& tag_lists, size_t limit) {
  std::map<std::string, int64_t> counts;  // ordered: ties come out in byte order
  for (const auto& text : tag_lists) {
    auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_array()) continue;
    if (!std::all_of(parsed.begin(), parsed.end(), [](const Json& v) { return v.is_string(); })) continue;
    for (const auto& tag : parsed) counts[tag.get<std::string>()] += 1;
  }
  std::vector<TagCount> tags;
  for (auto& [tag, count] : counts) tags.push_back({tag, count});
  std::stable_sort(tags.begin(), tags.end(), [](const TagCount& a, const TagCount& b) { return a.count > b.count; });
  if (tags.size() > limit) tags.resize(limit);
  return tags;
}

DatabaseService::Result<UsageStats> DatabaseService::compute_usage_stats() {
  UsageStats s;
  const int64_t now = clock_.now_unix_ms();
  const int64_t start_of_today = now - (now % DAY_MS);
  const int64_t start_of_week = now - 7 * DAY_MS;
  const int64_t start_of_window = now - 30 * DAY_MS;

  QUIRN_TRY(s.total_transcriptions, count_query(db_, "SELECT COUNT(*) FROM transcriptions"));
  QUIRN_TRY(s.transcribe_count,
            count_query(db_, "SELECT COUNT(*) FROM transcriptions WHERE COALESCE(mode, 'transcribe') = 'transcribe'"));
  QUIRN_TRY(s.prompt_refine_count, count_query(db_, "SELECT COUNT(*) FROM transcriptions WHERE mode = 'prompt_refine'"));
  QUIRN_TRY(s.total_prompts, count_query(db_, "SELECT COUNT(*) FROM prompt_bank"));

  {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT text, duration, timestamp FROM transcriptions"));
    int64_t duration_sum = 0;
    stmt.for_each_row([&](const SqliteStatement& row) {
      auto text = row.text(0);
      auto duration = row.integer(1);
      auto timestamp = row.integer(2);
      if (!text || !duration || !timestamp) return;
      auto words = static_cast<int64_t>(text::count_words(*text));
      s.total_words += words;
      s.total_characters += static_cast<int64_t>(text->size());
      s.longest_transcription_words = std::max(s.longest_transcription_words, words);
      duration_sum += *duration;
    });
    s.total_recording_seconds = duration_sum / 1000;
    if (s.total_transcriptions >= 1)
      s.average_words_per_transcription =
          static_cast<double>(s.total_words) / static_cast<double>(s.total_transcriptions);
  }

  if (auto top = top_group(db_,
                           "SELECT strftime('%w', timestamp/1000, 'unixepoch', 'localtime') as dow, COUNT(*) as cnt\n"
                           "FROM transcriptions GROUP BY dow ORDER BY cnt DESC LIMIT 1")) {
    int64_t dow = parse_leading_int(top->first) % 7;
    if (dow < 0) dow += 7;
    s.busiest_day = WEEKDAYS[dow];
    s.busiest_day_count = top->second;
  }
  if (auto top = top_group(db_,
                           "SELECT strftime('%H', timestamp/1000, 'unixepoch', 'localtime') as hr, COUNT(*) as cnt\n"
                           "FROM transcriptions GROUP BY hr ORDER BY cnt DESC LIMIT 1")) {
    s.busiest_hour = parse_leading_int(top->first);
    s.busiest_hour_count = top->second;
  }
  if (auto stmt = SqliteStatement::prepare(db_,
                                           "SELECT strftime('%Y-%m-%d', timestamp/1000, 'unixepoch', 'localtime') "
                                           "FROM transcriptions ORDER BY timestamp ASC LIMIT 1")) {
    if (auto row = stmt->step(); row && *row)
      if (auto date = stmt->text(0)) s.first_transcription_date = *date;
  }

  const char* count_since = "SELECT COUNT(*) FROM transcriptions WHERE timestamp >= ?1";
  QUIRN_TRY(s.transcriptions_today, count_query(db_, count_since, start_of_today));
  QUIRN_TRY(s.transcriptions_this_week, count_query(db_, count_since, start_of_week));
  if (auto words = count_query(db_,
                               "SELECT COALESCE(SUM(LENGTH(text) - LENGTH(REPLACE(text, ' ', '')) + 1), 0) FROM "
                               "transcriptions WHERE timestamp >= ?1 AND LENGTH(TRIM(text)) > 0",
                               start_of_today))
    s.words_today = *words;

  {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(
                             db_,
                             "SELECT DISTINCT strftime('%Y-%m-%d', timestamp/1000, 'unixepoch', 'localtime') as day\n"
                             "FROM transcriptions ORDER BY day DESC"));
    auto days = text_column(stmt);
    auto streaks = compute_streaks(days, local_date(now));
    s.current_streak_days = streaks.current;
    s.longest_streak_days = streaks.longest;
  }

  {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(
                             db_,
                             "SELECT strftime('%Y-%m-%d', timestamp/1000, 'unixepoch', 'localtime') as day, COUNT(*) "
                             "as cnt\nFROM transcriptions WHERE timestamp >= ?1\nGROUP BY day ORDER BY day ASC"));
    QUIRN_CHECK(stmt.bind(1, start_of_window));
    stmt.for_each_row([&](const SqliteStatement& row) {
      auto day = row.text(0);
      auto count = row.integer(1);
      if (day && count) s.daily_counts.push_back({*day, *count});
    });
  }

  {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT tags FROM prompt_bank"));
    s.top_tags = top_tags(text_column(stmt));
  }
  return s;
}

}  // namespace quirn
