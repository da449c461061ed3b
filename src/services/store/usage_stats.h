// The statistics view's figures, computed from the history and prompt bank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quirn {

struct DailyCount {
  std::string date;  // local "%Y-%m-%d"
  int64_t count = 0;
  bool operator==(const DailyCount&) const = default;
};

struct TagCount {
  std::string tag;
  int64_t count = 0;
  bool operator==(const TagCount&) const = default;
};

struct UsageStats {
  int64_t total_transcriptions = 0;
  int64_t transcribe_count = 0;
  int64_t prompt_refine_count = 0;
  int64_t total_prompts = 0;
  int64_t total_words = 0;
  int64_t total_characters = 0;  // UTF-8 bytes
  int64_t total_recording_seconds = 0;
  double average_words_per_transcription = 0.0;
  int64_t longest_transcription_words = 0;
  std::string busiest_day = "None";
  int64_t busiest_day_count = 0;
  int64_t busiest_hour = 0;
  int64_t busiest_hour_count = 0;
  int64_t current_streak_days = 0;
  int64_t longest_streak_days = 0;
  std::optional<std::string> first_transcription_date;
  int64_t transcriptions_today = 0;  // since 00:00 UTC
  int64_t transcriptions_this_week = 0;
  int64_t words_today = 0;
  std::vector<DailyCount> daily_counts;
  std::vector<TagCount> top_tags;
};

void to_json(Json& j, const DailyCount& d);
void to_json(Json& j, const TagCount& t);
void to_json(Json& j, const UsageStats& s);

// Day streaks over distinct local day numbers, newest first; `today` is
// today's local day number.
struct Streaks {
  int64_t current = 0;
  int64_t longest = 0;
};
Streaks compute_streaks(const std::vector<int64_t>& days_newest_first, int64_t today);

// The most used tags over JSON tag-list texts: at most `limit`, most used first,
// equal counts in byte order of the tag. Texts that are not arrays of strings
// count nothing.
std::vector<TagCount> top_tags(const std::vector<std::string>& tag_lists, size_t limit = 10);

}  // namespace quirn
