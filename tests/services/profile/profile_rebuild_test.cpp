/*
 * Checks when rebuild_profile_if_needed rebuilds the user profile, which count it saves with it
 * and how it logs failures. The tests fill a SQLite store in a temporary directory, call the
 * function and read the profile back through DatabaseService. A second connection to the same file
 * clears rows between cases or breaks the schema.
 */
#include "services/profile/profile_rebuild.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/clock.h"
#include "core/log.h"
#include "services/profile/user_profile.h"
#include "services/store/database_service.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

// Runs SQL on a second connection to the store's file, behind its back (to
// remove rows, or to break the schema so the store's next statements fail).
void run_sql(const DatabaseService& db, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // sqlite3_exec allocates the message on failure and leaves the pointer null otherwise;
  // sqlite3_free accepts null.
  sqlite3_free(error);
  sqlite3_close(raw);
}

// Gives each test its own store. Members are destroyed in reverse order, so db_ goes before the
// clock and the directory it was opened with.
class ProfileRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = DatabaseService::open(dir_.path(), clock_);
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = std::move(*opened);
  }

  // Adds entries for the half-open range [from, to). Ids are built from the index, so the history
  // must be cleared before the same range is added again.
  void add_entries(int from, int to) {
    for (int i = from; i < to; ++i) {
      std::string text = i % 2 ? fmt::format("Add test {} please.", i) : fmt::format("I think so, entry {}!", i);
      ASSERT_TRUE(db_->add_transcription(fmt::format("id-{}", i), text, 1000 * i, 500, "transcribe"));
    }
  }

  quirn::testing::TempDir dir_;
  ManualClock clock_;
  std::unique_ptr<DatabaseService> db_;
};

TEST_F(ProfileRebuildTest, RebuildsOnlyWithoutAProfileOrAfterTenNewEntries) {
  // A missing or zero stored count rebuilds at once; otherwise the history must have grown by at
  // least ten. With 12 stored, 21 entries make 9 new ones and 22 make 10. With 30 stored and 25
  // left the difference is -5, which must not wrap round to a large number.
  struct Case {
    const char* name;
    int history;
    std::optional<int64_t> stored;  // none: no profile row
    bool rebuilt;
  } cases[] = {
      {"no profile row, one entry", 1, std::nullopt, true},
      {"stored count 0", 3, 0, true},
      {"stored 12, history 21", 21, 12, false},
      {"stored 12, history 22", 22, 12, true},
      {"stored 1, history 11", 11, 1, true},
      {"stored 20, history 29", 29, 20, false},
      {"stored 20, history 30", 30, 20, true},
      {"stored 30 after deletions left 25", 25, 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->clear_history());
    add_entries(0, c.history);
    if (c.stored) ASSERT_TRUE(db_->save_user_profile("hand-written", *c.stored));

    EXPECT_EQ(rebuild_profile_if_needed(*db_, HISTORY_PROFILE_REBUILD), c.rebuilt);

    auto expected_count = c.rebuilt ? c.history : c.stored.value_or(0);
    EXPECT_EQ(db_->get_profile_transcription_count().value(), expected_count);
    std::optional<std::string> expected_text = "hand-written";
    if (c.rebuilt) {
      // The expected text comes from build_profile itself, so this checks what is stored and not
      // the wording. An empty profile is expected to read back as none, though its count is still
      // saved.
      auto built = user_profile::build_profile(db_->get_all_transcription_texts().value());
      expected_text = built.empty() ? std::nullopt : std::optional(built);
    }
    EXPECT_EQ(db_->get_user_profile().value(), expected_text);
    // Leave no row behind for the next case.
    run_sql(*db_, "DELETE FROM user_profile");
  }
}

TEST_F(ProfileRebuildTest, TheSavedCountIsTheHistoryCountNotTheTextCount) {
  // Empty texts are not analysed but still count as history entries.
  add_entries(0, 6);
  ASSERT_TRUE(db_->add_transcription("empty", "", 99'000, 0, "transcribe"));
  EXPECT_TRUE(rebuild_profile_if_needed(*db_, DICTATION_PROFILE_REBUILD));
  // Six texts and one empty entry make 7. With 6 saved instead, the next rebuild would come at 16
  // entries rather than 17.
  EXPECT_EQ(db_->get_profile_transcription_count().value(), 7);
  EXPECT_TRUE(db_->get_user_profile().value().has_value());
}

// One step made to fail under one caller's logging policy, with the single line expected at that
// policy's target.
struct FailureCase {
  const char* name;
  const char* sabotage;
  const ProfileRebuildLogging* logging;
  std::optional<log::Level> level;  // none: nothing logged
  const char* message;
};

TEST(ProfileRebuild, FailuresAreLoggedAsTheCallerAsks) {
  // Each break is tried under both policies. The history command logs all three failures at Info;
  // dictation keeps quiet about the two reads and warns only about the failed save.
  const FailureCase cases[] = {
      {"history count, history command", "DROP TABLE transcriptions", &HISTORY_PROFILE_REBUILD, log::Level::Info,
       "Failed to get history count for profile rebuild: Database error: no such table: transcriptions"},
      {"history count, dictation", "DROP TABLE transcriptions", &DICTATION_PROFILE_REBUILD, std::nullopt, ""},
      {"texts, history command", "ALTER TABLE transcriptions RENAME COLUMN text TO body", &HISTORY_PROFILE_REBUILD,
       log::Level::Info, "Failed to get transcription texts for profile rebuild: Database error: no such column: text"},
      {"texts, dictation", "ALTER TABLE transcriptions RENAME COLUMN text TO body", &DICTATION_PROFILE_REBUILD,
       std::nullopt, ""},
      // An unreadable stored count counts as 0, so the rule rebuilds and the
      // save fails.
      {"save, history command", "DROP TABLE user_profile", &HISTORY_PROFILE_REBUILD, log::Level::Info,
       "Failed to save user profile: Database error: no such table: user_profile"},
      {"save, dictation", "DROP TABLE user_profile", &DICTATION_PROFILE_REBUILD, log::Level::Warn,
       "Failed to save user profile: Database error: no such table: user_profile"},
  };
  ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quirn::testing::TempDir dir;
    auto db = DatabaseService::open(dir.path(), clock).value();
    ASSERT_TRUE(db->add_transcription("a", "Add a test.", 1, 1, "transcribe"));
    // The schema is broken only after the entry is stored. One entry without a profile makes a
    // rebuild due, so the function gets as far as the broken step.
    run_sql(*db, c.sabotage);

    log::LogCapture capture;
    EXPECT_FALSE(rebuild_profile_if_needed(*db, *c.logging));
    std::vector<log::Record> lines;
    for (auto& r : capture.records())
      if (r.target == c.logging->target) lines.push_back(r);
    if (!c.level) {
      // GoogleTest evaluates the streamed message only when the expectation fails, so front() is
      // not called on an empty vector.
      EXPECT_TRUE(lines.empty()) << lines.front().message;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, *c.level);
    EXPECT_EQ(lines[0].message, c.message);
  }
}

}  // namespace
}  // namespace quirn
