/*
 * Fills a real store in a temporary folder under a fixed clock and time zone, then compares the
 * usage figures computed from its history and prompts with figures worked out by hand. Most tests
 * go through a fixture whose helpers add entries and fetch the statistics. Streaks, date parsing,
 * local time conversion and tag ranking are also called directly, without a store. Dates depend on
 * the process-wide TZ variable, so a zone has to be in force before entries are counted and is put
 * back when its scope ends.
 */
#include "services/store/usage_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

#include "core/local_time.h"
#include "services/store/database_service.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

constexpr int64_t HOUR = 3'600'000;
constexpr int64_t DAY = 24 * HOUR;
// 2025-06-18 12:00:00 UTC, a Wednesday.
constexpr int64_t NOON_UTC = 1'750'248'000'000;

// Sets TZ for the test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied because the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps the zone it last read, so it has to be told to read TZ again after the
    // change.
    tzset();
  }

 private:
  // Empty when TZ was not set at all. That differs from TZ set to an empty string, so the
  // destructor then removes the variable.
  std::optional<std::string> saved_;
};

// Members are destroyed in reverse order: the store goes before the clock and the folder it was
// opened with, and the time zone is restored last.
class UsageStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { db = std::move(*DatabaseService::open(dir.path(), clock)); }
  void add(int64_t timestamp, const std::string& text = "one two", int64_t duration = 1000,
           const std::string& mode = "transcribe") {
    // The counter is not reset within a test, so ids stay unique even after the history has been
    // cleared.
    ASSERT_TRUE(db->add_transcription("id" + std::to_string(++n), text, timestamp, duration, mode));
  }
  UsageStats stats() {
    auto s = db->get_usage_stats();
    EXPECT_TRUE(s) << s.error().display();
    return *s;
  }
  ScopedTimeZone utc{"UTC0"};
  TempDir dir;
  ManualClock clock{NOON_UTC};
  std::unique_ptr<DatabaseService> db;
  int n = 0;
};

TEST_F(UsageStatsTest, EmptyStoreGivesDefaultsInKeyOrder) {
  Json j = stats();
  // Comparing the dumped text also pins the order of the keys and the form of the values, such as
  // 0.0 for the average and null for the missing first date.
  EXPECT_EQ(
      j.dump(),
      R"({"total_transcriptions":0,"transcribe_count":0,"prompt_refine_count":0,"total_prompts":0,)"
      R"("total_words":0,"total_characters":0,"total_recording_seconds":0,"average_words_per_transcription":0.0,)"
      R"("longest_transcription_words":0,"busiest_day":"None","busiest_day_count":0,"busiest_hour":0,)"
      R"("busiest_hour_count":0,"current_streak_days":0,"longest_streak_days":0,"first_transcription_date":null,)"
      R"("transcriptions_today":0,"transcriptions_this_week":0,"words_today":0,"daily_counts":[],"top_tags":[]})");
}

TEST_F(UsageStatsTest, TextFiguresAndTheTwoWordRules) {
  // The accented letters take two bytes each, so 11 letters and spaces make 13: characters are
  // counted as bytes.
  add(NOON_UTC - HOUR, "h\xC3\xA9llo w\xC3\xB6rld", 1999);       // 2 words, 13 bytes
  add(NOON_UTC - 2 * HOUR, "two  spaces", 1999);                 // 2 words; 3 by the space rule
  add(NOON_UTC - 3 * HOUR, "line\nbreak", 10, "prompt_refine");  // 2 words; 1 by the space rule
  add(NOON_UTC - 8 * DAY, "an old four words", 0);
  auto s = stats();
  EXPECT_EQ(s.total_transcriptions, 4);
  EXPECT_EQ(s.transcribe_count, 3);
  EXPECT_EQ(s.prompt_refine_count, 1);
  // Words split at any whitespace give 2 + 2 + 2 + 4 = 10. The figure for today below splits at
  // single spaces, so the double space adds a word and the line break joins two.
  EXPECT_EQ(s.total_words, 10);
  EXPECT_EQ(s.total_characters, 13 + 11 + 10 + 17);
  EXPECT_EQ(s.total_recording_seconds, 4);  // 4008 ms
  EXPECT_DOUBLE_EQ(s.average_words_per_transcription, 2.5);
  EXPECT_EQ(s.longest_transcription_words, 4);
  EXPECT_EQ(s.words_today, 2 + 3 + 1);
  EXPECT_EQ(s.transcriptions_today, 3);
  // The entry eight days back falls outside the week. It was made on a Tuesday, so it does not add
  // to Wednesday's count either.
  EXPECT_EQ(s.transcriptions_this_week, 3);
  EXPECT_EQ(s.first_transcription_date, "2025-06-10");
  EXPECT_EQ(s.busiest_day, "Wednesday");
  EXPECT_EQ(s.busiest_day_count, 3);
}

TEST_F(UsageStatsTest, RecordingSecondsTruncate) {
  add(NOON_UTC, "a", 1999);
  add(NOON_UTC, "b", 1999);
  // The sum is cut, not each entry: 3998 ms give 3, while cutting each first would give 1 + 1 = 2
  // and rounding would give 4.
  EXPECT_EQ(stats().total_recording_seconds, 3);
}

TEST_F(UsageStatsTest, ExtremeDurationsAndTimestampsNeitherWrapNorMakeDates) {
  constexpr int64_t MAX = INT64_MAX;
  constexpr int64_t MIN = INT64_MIN;
  struct Case {
    std::vector<std::pair<int64_t, int64_t>> entries;  // timestamp, duration
    int64_t recording_seconds;
    int64_t dated_entries;  // in busiest_day_count (all on one weekday here, or none)
    std::optional<std::string> first_date;
  };
  // Two durations of MAX stop at MAX instead of wrapping to a negative sum. In the third case MAX
  // + MIN is -1, and 5000 more makes 4999 ms, so 4 seconds. The last two cases put one entry on
  // each side of the first and last representable moments of years 1 to 9999: the one outside
  // still counts as a transcription but gets no date.
  const std::vector<Case> cases = {
      {{{NOON_UTC, MAX}, {NOON_UTC, MAX}}, MAX / 1000, 2, "2025-06-18"},
      {{{NOON_UTC, MIN}, {NOON_UTC, MIN}}, MIN / 1000, 2, "2025-06-18"},
      {{{NOON_UTC, MAX}, {NOON_UTC, MIN}, {NOON_UTC, 5000}}, 4, 3, "2025-06-18"},
      {{{MIN, 1000}, {MAX, 1000}}, 2, 0, std::nullopt},
      {{{MIN, 1000}, {NOON_UTC, 1000}, {MAX, 1000}}, 3, 1, "2025-06-18"},
      {{{-62'135'596'800'000, 0}, {-62'135'596'800'001, 0}}, 0, 1, "0001-01-01"},
      {{{253'402'300'799'999, 0}, {253'402'300'800'000, 0}}, 0, 1, "9999-12-31"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(db->clear_history());
    for (auto [timestamp, duration] : cases[i].entries) add(timestamp, "one two", duration);
    auto s = stats();
    EXPECT_EQ(s.total_transcriptions, int64_t(cases[i].entries.size()));
    EXPECT_EQ(s.total_recording_seconds, cases[i].recording_seconds);
    EXPECT_EQ(s.busiest_day_count, cases[i].dated_entries);
    EXPECT_EQ(s.first_transcription_date, cases[i].first_date);
    // Far-future entries are not "today".
    EXPECT_LE(s.transcriptions_today, cases[i].dated_entries);
    // Each entry holds two words, so undated entries would push the figure over this bound.
    EXPECT_LE(s.words_today, 2 * cases[i].dated_entries);
  }
}

TEST_F(UsageStatsTest, LocalZoneMovesDatesButNotTheUtcDay) {
  // Overrides the fixture's UTC until the test ends, then puts it back.
  ScopedTimeZone est("EST5");  // 5 hours behind UTC, no DST
  // Now: 2025-06-19 00:30 UTC = 2025-06-18 19:30 local.
  clock.set_unix_ms(NOON_UTC + 12 * HOUR + HOUR / 2);
  add(NOON_UTC + 11 * HOUR);  // 23:00 UTC on the 18th = 18:00 local on the 18th
  add(NOON_UTC + 11 * HOUR + HOUR / 2);
  add(NOON_UTC + 12 * HOUR + HOUR / 4);  // 00:15 UTC on the 19th = 19:15 local on the 18th
  auto s = stats();
  // Today starts at midnight UTC, which only the 00:15 entry has passed, whereas the daily counts
  // below put all three on the local 18th.
  EXPECT_EQ(s.transcriptions_today, 1);  // only since 00:00 UTC
  EXPECT_EQ(s.words_today, 2);
  EXPECT_THAT(s.daily_counts, ElementsAre(DailyCount{"2025-06-18", 3}));
  EXPECT_EQ(s.current_streak_days, 1);
  // Local times are 18:00, 18:30 and 19:15, so hour 18 has two entries against one.
  EXPECT_EQ(s.busiest_hour, 18);
  EXPECT_EQ(s.first_transcription_date, "2025-06-18");
}

TEST_F(UsageStatsTest, DailyCountsCoverTheRolling30DayWindow) {
  // This moment is also on 2025-05-19, so a window cut at whole days would count 2 for that date
  // instead of 1.
  add(NOON_UTC - 30 * DAY - 1);  // just outside
  add(NOON_UTC - 30 * DAY);
  add(NOON_UTC - 2 * DAY);
  add(NOON_UTC - 2 * DAY + HOUR);
  EXPECT_THAT(stats().daily_counts, ElementsAre(DailyCount{"2025-05-19", 1}, DailyCount{"2025-06-16", 2}));
}

// Dates are listed newest first. The current streak is the run ending today or yesterday, and it
// is 0 when the newest day is older; the longest may lie anywhere in the list.
TEST(Streaks, RunsOfConsecutiveDays) {
  struct Case {
    std::vector<std::string> dates;
    int64_t current, longest;
  } cases[] = {
      {{}, 0, 0},
      {{"2025-06-18", "2025-06-17", "2025-06-16", "2025-06-12", "2025-06-11", "2025-06-10", "2025-06-09"}, 3, 4},
      {{"2025-06-18", "2025-06-10", "2025-06-09", "2025-06-08", "2025-06-07", "2025-06-06"}, 1, 5},
      {{"2025-06-17", "2025-06-16"}, 2, 2},  // yesterday still counts
      {{"2025-06-16", "2025-06-15", "2025-06-14"}, 0, 3},
      {{"2025-06-18", "garbage", "2025-06-17"}, 2, 2},
      {{"2025-03-01", "2025-02-28"}, 0, 2},  // across a month end
  };
  for (const auto& c : cases) {
    std::vector<int64_t> days;
    // Unreadable dates are dropped here, so the days around "garbage" reach compute_streaks as
    // neighbours.
    for (const auto& d : c.dates)
      if (auto day = parse_date(d)) days.push_back(*day);
    auto s = compute_streaks(days, *parse_date("2025-06-18"));
    EXPECT_EQ(s.current, c.current) << ::testing::PrintToString(c.dates);
    EXPECT_EQ(s.longest, c.longest) << ::testing::PrintToString(c.dates);
  }
}

TEST_F(UsageStatsTest, StreaksFromTheHistory) {
  // Days 0 to 2 form the current run of three; the gap at 3 and 4 separates it from the run of
  // four.
  for (int d : {0, 1, 2, 5, 6, 7, 8}) add(NOON_UTC - d * DAY);
  auto s = stats();
  EXPECT_EQ(s.current_streak_days, 3);
  EXPECT_EQ(s.longest_streak_days, 4);
}

TEST(Dates, ParseAndFormatRoundTrip) {
  EXPECT_EQ(parse_date("1970-01-01"), 0);
  EXPECT_EQ(format_date(*parse_date("2024-02-29")), "2024-02-29");
  // The first two have the right shape but name no real day; the last two have a digit too few or
  // too many.
  for (const char* bad : {"2025-02-30", "2025-13-01", "garbage", "2025-6-1", "2025-06-011"})
    EXPECT_EQ(parse_date(bad), std::nullopt) << bad;
}

TEST(LocalTimeConversion, AgreesWithTheCLibraryAcrossDaylightSavingChanges) {
  ScopedTimeZone tz("Europe/Berlin");
  LocalTimeConverter converter;
  // Every 7 minutes through 2025, including both clock changes.
  for (int64_t s = 1'735'689'600; s < 1'767'225'600; s += 7 * 60 + 13) {
    std::time_t t = s;
    std::tm tm{};
    localtime_r(&t, &tm);
    auto local = converter.convert(s);
    ASSERT_EQ(local.hour, tm.tm_hour) << s;
    ASSERT_EQ(local.weekday, tm.tm_wday) << s;
    // Characters from index 8 of YYYY-MM-DD are the day of the month.
    ASSERT_EQ(format_date(local.day).substr(8), fmt::format("{:02}", tm.tm_mday)) << s;
  }
}

TEST(TopTags, CountsExactTagsAndKeepsTen) {
  // A tag repeated in one list counts each time, so "work" reaches 1 + 2 = 3. A list with a
  // non-string element is skipped whole, which is why "x" is absent.
  EXPECT_THAT(top_tags({R"(["work","Work"])", R"(["work","work"])", "not json", R"(["x", 1])", "{}"}),
              ElementsAre(TagCount{"work", 3}, TagCount{"Work", 1}));
  std::vector<std::string> eleven;
  for (char c = 'a'; c < 'a' + 11; ++c) eleven.push_back(std::string("[\"") + c + "\"]");
  auto tags = top_tags(eleven);
  ASSERT_EQ(tags.size(), 10u);
  EXPECT_EQ(tags.front().tag, "a");  // equal counts: byte order
}

TEST_F(UsageStatsTest, PromptTagsAndCount) {
  db->add_prompt("a", "c", R"(["work","Work","work"])");
  db->add_prompt("b", "c", R"(["work"])");
  auto s = stats();
  EXPECT_EQ(s.total_prompts, 2);
  // The repeated tag in the first prompt gives 2 and the second prompt adds 1.
  EXPECT_THAT(s.top_tags, ElementsAre(TagCount{"work", 3}, TagCount{"Work", 1}));
}

}  // namespace
}  // namespace quirn
