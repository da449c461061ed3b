#include "services/store/usage_stats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "core/local_time.h"
#include "core/text.h"
#include "core/try.h"
#include "services/store/database_service.h"
#include "services/store/sqlite_statement.h"

namespace quirn {
namespace {

constexpr const char* WEEKDAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr int64_t DAY_MS = 86'400'000;
// The times a date can show, years 1 to 9999 in UTC. An entry stamped
// outside (a clock or a caller gone wrong) counts in the totals but in no
// figure of days, hours or dates.
constexpr int64_t FIRST_DATED_MS = -62'135'596'800'000;  // 0001-01-01 00:00:00
constexpr int64_t LAST_DATED_MS = 253'402'300'799'999;   // 9999-12-31 23:59:59.999

// a + b, held at the ends of the range instead of wrapping.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

std::expected<int64_t, DatabaseError> count_query(sqlite3* db, const char* sql) {
  QUIRN_TRY(auto stmt, SqliteStatement::prepare(db, sql));
  QUIRN_CHECK(stmt.step());
  return stmt.integer(0);
}

// "Today's words" count blanks: one word per text that is not all blanks,
// plus one per blank, so double blanks add words and line breaks do not
// separate them.
int64_t space_rule_words(const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return 0;
  return 1 + static_cast<int64_t>(std::count(text.begin(), text.end(), ' '));
}

// The texts of the first column; a row of another type is skipped, a page
// that cannot be read fails the whole list.
std::expected<std::vector<std::string>, DatabaseError> text_column(SqliteStatement& stmt) {
  std::vector<std::string> texts;
  QUIRN_CHECK(stmt.for_each_row([&](const SqliteStatement& row) {
    if (auto text = row.text(0)) texts.push_back(std::move(*text));
  }));
  return texts;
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

Streaks compute_streaks(const std::vector<int64_t>& days_newest_first, int64_t today) {
  Streaks out;
  std::optional<int64_t> previous;
  int64_t run = 0;
  bool current_open = false;
  for (int64_t day : days_newest_first) {
    if (!previous) {
      run = 1;
      if (day == today || day == today - 1) {
        out.current = 1;
        current_open = true;
      }
    } else if (*previous - day == 1) {
      run += 1;
      if (current_open) out.current = run;
    } else {
      out.longest = std::max(out.longest, run);
      run = 1;
      current_open = false;  // older runs never change the current streak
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
  const int64_t start_of_today = now - (now % DAY_MS);  // midnight UTC
  const int64_t start_of_week = now - 7 * DAY_MS;
  const int64_t start_of_window = now - 30 * DAY_MS;

  QUIRN_TRY(s.total_transcriptions, count_query(db_, "SELECT COUNT(*) FROM transcriptions"));
  QUIRN_TRY(s.total_prompts, count_query(db_, "SELECT COUNT(*) FROM prompt_bank"));

  // Everything else comes from one pass over the history: the local weekday,
  // hour and date of every row are worked out here rather than by SQLite's
  // 'localtime' in four more full scans, which kept a large history's
  // statistics from answering quickly.
  std::array<int64_t, 7> per_weekday{};
  std::array<int64_t, 24> per_hour{};
  std::map<int64_t, int64_t> per_day;     // every local day with dictations
  std::map<int64_t, int64_t> window_day;  // local days, rows inside the 30-day window
  std::optional<int64_t> earliest;
  LocalTimeConverter local_time;
  {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT text, duration, timestamp, mode FROM transcriptions"));
    int64_t duration_sum = 0;
    // A damaged page fails the figures: counted up to it they would disagree
    // with the totals above.
    QUIRN_CHECK(stmt.for_each_row([&](const SqliteStatement& row) {
      auto mode = row.text(3);
      if (!mode || *mode == "transcribe") ++s.transcribe_count;  // NULL counts as "transcribe"
      if (mode && *mode == "prompt_refine") ++s.prompt_refine_count;

      auto timestamp = row.integer(2);
      const bool dated = timestamp && *timestamp >= FIRST_DATED_MS && *timestamp <= LAST_DATED_MS;
      if (dated) {
        auto local = local_time.convert(floor_div(*timestamp, 1000));
        ++per_weekday[local.weekday];
        ++per_hour[local.hour];
        ++per_day[local.day];
        if (*timestamp >= start_of_window) ++window_day[local.day];
        if (!earliest || *timestamp < *earliest) earliest = *timestamp;
        if (*timestamp >= start_of_today) ++s.transcriptions_today;
        if (*timestamp >= start_of_week) ++s.transcriptions_this_week;
      }

      auto text = row.text(0);
      if (text && dated && *timestamp >= start_of_today) s.words_today += space_rule_words(*text);
      auto duration = row.integer(1);
      if (!text || !duration || !timestamp) return;
      auto words = static_cast<int64_t>(text::count_words(*text));
      s.total_words += words;
      s.total_characters += static_cast<int64_t>(text->size());
      s.longest_transcription_words = std::max(s.longest_transcription_words, words);
      duration_sum = saturating_add(duration_sum, *duration);
    }));
    s.total_recording_seconds = duration_sum / 1000;
    if (s.total_transcriptions >= 1)
      s.average_words_per_transcription =
          static_cast<double>(s.total_words) / static_cast<double>(s.total_transcriptions);
  }

  // Equal counts: the earliest weekday (Sunday first) or hour wins.
  if (auto best = std::max_element(per_weekday.begin(), per_weekday.end()); *best > 0) {
    s.busiest_day = WEEKDAYS[best - per_weekday.begin()];
    s.busiest_day_count = *best;
  }
  if (auto best = std::max_element(per_hour.begin(), per_hour.end()); *best > 0) {
    s.busiest_hour = best - per_hour.begin();
    s.busiest_hour_count = *best;
  }
  if (earliest) s.first_transcription_date = format_date(local_time.convert(floor_div(*earliest, 1000)).day);

  std::vector<int64_t> days_newest_first;
  for (auto it = per_day.rbegin(); it != per_day.rend(); ++it) days_newest_first.push_back(it->first);
  auto streaks = compute_streaks(days_newest_first, local_time.convert(floor_div(now, 1000)).day);
  s.current_streak_days = streaks.current;
  s.longest_streak_days = streaks.longest;
  for (const auto& [day, count] : window_day) s.daily_counts.push_back({format_date(day), count});

  {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT tags FROM prompt_bank"));
    QUIRN_TRY(auto tags, text_column(stmt));
    s.top_tags = top_tags(tags);
  }
  return s;
}

}  // namespace quirn
