// The history commands and the profile-rebuild check, driven through
// quirn-headless with a fresh data folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "services/profile/user_profile.h"
#include "support/headless_process.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using quirn::testing::HeadlessProcess;

// count is the number of entries the profile was last saved for, not the number now in the
// history. The rebuild check compares the two: it rebuilds when the stored count is 0 or the
// history has grown by at least 10 since.
struct ProfileRow {
  std::string text;
  int64_t count = 0;
  int64_t updated_at = 0;
};

// Reads the profile row straight from the file, read-only, as the host left it.
std::optional<ProfileRow> read_profile_row(const std::filesystem::path& db_path) {
  // The result stays empty when the file cannot be opened, the table is missing or there is no
  // such row; callers that need a row assert on it.
  sqlite3* db = nullptr;
  std::optional<ProfileRow> row;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT value, transcription_count, updated_at FROM user_profile WHERE key = "
                           "'profile_text'",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      // The text is copied into the row here because SQLite's pointer is no longer valid once the
      // statement is finalized.
      row = ProfileRow{reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_int64(stmt, 1),
                       sqlite3_column_int64(stmt, 2)};
    }
    // Finalizing a null statement does nothing, so this also covers a failed prepare.
    sqlite3_finalize(stmt);
  }
  // SQLite normally hands out a handle even when opening fails, so the close belongs outside the
  // success branch.
  sqlite3_close(db);
  return row;
}

// Opens a second connection, usually beside the running host. A failed ASSERT leaves just this
// function, and the calling test carries on.
void run_sql(const std::filesystem::path& db_path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Varied dictations, the same on every run.
std::string dictation_text(int k) {
  static const char* openers[] = {"So", "I think", "Please", "Can you", "Well,", "And"};
  static const char* bodies[] = {"we should update the build script", "the meeting is at noon, right",
                                 "check the logs again", "this might be the reason it's slow",
                                 "add a test for the parser"};
  return fmt::format("{} {} {}.", openers[k % 6], bodies[(k * 3) % 5], k);
}

// Wall-clock milliseconds, the unit of the stored timestamps, so the values can be compared with
// those the host writes.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives each test a host process and data folder of its own, so counts start from an empty
// history. Tests act through commands and look at the database file directly for what no command
// tells, such as the stored count.
class HistoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessProcess::Options options;
    options.args = {"--data-dir", dir_.path().string()};
    options.log_file = dir_ / "headless.log";
    auto started = HeadlessProcess::start(options);
    ASSERT_TRUE(started) << started.error();
    host_ = std::move(*started);
  }

  std::filesystem::path db_path() const { return dir_ / "quirn.db"; }

  // The command's result; a rejected call fails the test.
  Json ok(std::string_view cmd, const Json& args = Json::object()) {
    // The error is read only when the expectation fails, so streaming it is fine for a successful
    // reply. A rejected call yields null, and the test goes on.
    auto reply = host_->call(cmd, args);
    EXPECT_TRUE(reply) << cmd << ": " << reply.error();
    return reply.value_or(Json());
  }

  // The error text of a call that must be rejected.
  std::string rejection(std::string_view cmd, const Json& args = Json::object()) {
    auto reply = host_->call(cmd, args);
    EXPECT_FALSE(reply) << cmd << " replied " << reply->dump();
    return reply ? std::string() : reply.error();
  }

  // Adds entry k: id "entry-k", dictation_text(k), timestamp k seconds.
  Json add(int k) {
    return ok("add_transcription", {{"id", fmt::format("entry-{}", k)},
                                    {"text", dictation_text(k)},
                                    {"timestamp", k * 1000},
                                    {"duration", 100}});
  }

  // Both bounds are included: texts(1, 11) gives eleven texts, oldest first.
  std::vector<std::string> texts(int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k) out.push_back(dictation_text(k));
    return out;
  }

  // Members are destroyed in reverse order, so the host goes before the folder it works in. Keep
  // dir_ above host_.
  quirn::testing::TempDir dir_;
  std::unique_ptr<HeadlessProcess> host_;
};

TEST_F(HistoryCommands, AddingEntriesRebuildsOnTheFirstAndEveryTenthNewEntry) {
  for (int k = 1; k <= 21; ++k) {
    SCOPED_TRACE(k);
    add(k);
    // The first entry saves an empty profile that counts as saved; the
    // eleventh writes the first text and the twenty-first the next.
    int expected_count = k < 11 ? 1 : k < 21 ? 11 : 21;
    auto row = read_profile_row(db_path());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count, expected_count);
    // The text must be the one from the last rebuild, not from the current history: at k = 15 it
    // is still built from entries 1 to 11.
    EXPECT_EQ(row->text, k < 11 ? std::string() : user_profile::build_profile(texts(1, expected_count)));
  }
  EXPECT_FALSE(ok("get_user_profile").is_null());
}

TEST_F(HistoryCommands, EmptyProfileReadsAsNoneUntilTheEleventhEntry) {
  for (int k = 1; k <= 10; ++k) add(k);
  EXPECT_TRUE(ok("get_user_profile").is_null());
  add(11);
  EXPECT_EQ(ok("get_user_profile"), user_profile::build_profile(texts(1, 11)));
}

TEST_F(HistoryCommands, DeleteHistorySinceKeepsTheStoredCount) {
  EXPECT_EQ(ok("delete_history_since", {{"sinceTimestamp", 0}}), 0);
  EXPECT_FALSE(read_profile_row(db_path())) << "no check runs when nothing was deleted";

  for (int k = 1; k <= 30; ++k) add(k);
  // Rebuilds happened at entries 1, 11 and 21; the next would be due at 31, so 30 entries leave 21
  // stored.
  EXPECT_EQ(read_profile_row(db_path())->count, 21);
  // Regenerating saves the profile with the number of texts as its count.
  EXPECT_EQ(ok("regenerate_user_profile"), user_profile::build_profile(texts(1, 30)));
  auto before = read_profile_row(db_path()).value();
  EXPECT_EQ(before.count, 30);

  // Entries 21 to 30: the one whose timestamp equals the bound goes too.
  EXPECT_EQ(ok("delete_history_since", {{"sinceTimestamp", 21000}}), 10);
  auto after = read_profile_row(db_path()).value();
  EXPECT_EQ(after.count, 30) << "20 - 30 is below 10: no rebuild";
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.updated_at, before.updated_at);

  // Selected by timestamp, never by the insertion time (which is now).
  EXPECT_EQ(ok("delete_history_since", {{"sinceTimestamp", now_ms() + 3'600'000}}), 0);
  auto history = ok("get_transcription_history");
  // Entries 1 to 20 remain, newest first, so the first one carries entry 20's timestamp.
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history[0]["timestamp"], 20000);
  EXPECT_NE(host_->log_text().find("INFO quirn_lib::commands::history: Command: delete_history_since (since: 21000)"),
            std::string::npos);
}

TEST_F(HistoryCommands, DeletionsRunTheCheckOnlyWhenSomethingWasDeleted) {
  for (int k = 1; k <= 3; ++k) add(k);
  // Fewer than 5 texts: an empty profile with count 0, so the next check
  // rebuilds.
  EXPECT_TRUE(ok("regenerate_user_profile").is_null());
  auto reset = read_profile_row(db_path()).value();
  EXPECT_EQ(reset.count, 0);

  // An unknown id is answered with false, not an error. The stored count is 0, so a check would
  // have rebuilt and saved 3; the unchanged row shows that none ran.
  EXPECT_EQ(ok("delete_transcription", {{"id", "no-such-entry"}}), false);
  EXPECT_EQ(ok("delete_history_since", {{"sinceTimestamp", now_ms()}}), 0);
  auto untouched = read_profile_row(db_path()).value();
  EXPECT_EQ(untouched.count, 0);
  EXPECT_EQ(untouched.updated_at, reset.updated_at);

  // Two entries are left and the stored count is 0, so the check rebuilds and stores 2.
  EXPECT_EQ(ok("delete_transcription", {{"id", "entry-2"}}), true);
  EXPECT_EQ(read_profile_row(db_path())->count, 2);

  // Two texts are again too few, which sets the count back to 0. Deleting entry 3 then triggers
  // another rebuild, for the one entry left.
  ok("regenerate_user_profile");
  EXPECT_EQ(ok("delete_history_since", {{"sinceTimestamp", 3000}}), 1);
  EXPECT_EQ(read_profile_row(db_path())->count, 1);
  EXPECT_NE(host_->log_text().find("INFO quirn_lib::commands::history: Command: delete_transcription (id: entry-2)"),
            std::string::npos);
}

TEST_F(HistoryCommands, ClearResetsTheProfileAndTheNextEntryRebuilds) {
  EXPECT_EQ(ok("clear_transcription_history"), 0);
  auto empty = read_profile_row(db_path());
  ASSERT_TRUE(empty) << "the profile is reset even when nothing was cleared";
  EXPECT_EQ(empty->count, 0);

  for (int k = 1; k <= 12; ++k) add(k);
  // The reset count of 0 makes entry 1 rebuild, entry 11 is ten further on, and entry 12 changes
  // nothing.
  EXPECT_EQ(read_profile_row(db_path())->count, 11);
  EXPECT_EQ(ok("clear_transcription_history"), 12);
  auto cleared = read_profile_row(db_path()).value();
  EXPECT_EQ(cleared.text, "");
  EXPECT_EQ(cleared.count, 0);
  EXPECT_TRUE(ok("get_user_profile").is_null());
  EXPECT_EQ(ok("get_transcription_history"), Json::array());

  add(13);
  // Had the clear left 11 stored, 1 - 11 would be far below 10 and this entry would not have
  // rebuilt.
  EXPECT_EQ(read_profile_row(db_path())->count, 1);
}

TEST_F(HistoryCommands, ProfileFailuresAreLoggedAndAFailedResetUndoesTheClear) {
  add(1);
  run_sql(db_path(), "DROP TABLE user_profile");
  // The stored count cannot be read (counts as 0), so the check rebuilds and
  // the save fails.
  add(2);
  // The second entry was still accepted: a profile that cannot be saved shows up in the log and
  // does not reject the command that led to it.
  EXPECT_NE(host_->log_text().find("INFO quirn_lib::commands::history: Failed to save user profile: Database error: "
                                   "no such table: user_profile"),
            std::string::npos);
  // The clear and the profile reset are one: the history stays when the reset fails.
  EXPECT_EQ(rejection("clear_transcription_history"), "Database error: no such table: user_profile");
  EXPECT_EQ(ok("get_transcription_history").size(), 2u);
}

TEST_F(HistoryCommands, AClearKilledBetweenItsTwoStepsLeavesHistoryAndProfileAsTheyWere) {
  for (int k = 1; k <= 12; ++k) add(k);
  // Saved at entry 11, so the profile has text and a count of 11. A reset that got through would
  // change both, which makes it visible below.
  const auto built = read_profile_row(db_path()).value();
  ASSERT_FALSE(built.text.empty());
  // The profile reset, the clear's second step, takes seconds: time to kill
  // the host once the first step has logged its deletion.
  run_sql(db_path(),
          "CREATE TRIGGER slow_reset BEFORE UPDATE ON user_profile BEGIN SELECT count(*) FROM (WITH RECURSIVE "
          "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) SELECT x FROM c); END");
  // Sent without waiting for a reply, since the host is to die while it is still working on this
  // command.
  host_->send("clear_transcription_history");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host_->log_text().find("Cleared all transcriptions (deleted: 12)") == std::string::npos) {
    // The deadline keeps the test from hanging if the deletion is never logged.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << host_->log_text();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // SIGKILL cannot be caught, so the host gets no chance to commit, roll back or tidy up.
  ASSERT_EQ(::kill(host_->pid(), SIGKILL), 0);
  // The process must be gone before the file is opened again; until then it may still hold its
  // locks.
  host_->wait_exit(std::chrono::seconds(10));

  // SQLite discards what the dead host had not committed when the file is next used. The trigger
  // goes as well, so that it cannot slow a later update.
  run_sql(db_path(), "DROP TRIGGER slow_reset");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM transcriptions", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // If the deletion had been committed on its own, this would be 0 while the profile still
  // described the deleted entries.
  EXPECT_EQ(sqlite3_column_int64(count, 0), 12);
  sqlite3_finalize(count);
  sqlite3_close(db);
  auto after = read_profile_row(db_path()).value();
  EXPECT_EQ(after.text, built.text);
  EXPECT_EQ(after.count, built.count);
}

TEST(HistoryStartup, AnUnreadableDatabaseIsSetAsideAndThePageIsTold) {
  quirn::testing::TempDir dir;
  // 8192 bytes without SQLite's file header, which SQLite reports as not being a database. The
  // temporary stream closes at the end of the statement, so the file is complete before the host
  // starts.
  std::ofstream(dir / "quirn.db") << std::string(8192, 'x');
  HeadlessProcess::Options options;
  options.args = {"--data-dir", dir.path().string()};
  options.log_file = dir / "headless.log";
  auto host = HeadlessProcess::start(options);
  ASSERT_TRUE(host) << host.error();

  auto notice = (*host)->call("get_database_notice");
  ASSERT_TRUE(notice) << notice.error();
  ASSERT_TRUE(notice->is_string());
  // MatchesRegex has to match the whole notice, so the temporary folder is covered by the wildcard
  // and the digits stand for the date and time in the file's new name.
  EXPECT_THAT(notice->get<std::string>(),
              ::testing::MatchesRegex("The history database could not be read \\(file is not a database\\)\\. It was "
                                      "kept as \".*/quirn\\.db\\.damaged-[0-9]{8}-[0-9]{6}\" and a new, empty one "
                                      "was started\\."));
  EXPECT_NE((*host)->log_text().find("WARN quirn_lib::services::database: " + notice->get<std::string>()),
            std::string::npos);
  // The new database is usable at once, and the damaged file did not keep the host from starting.
  EXPECT_EQ((*host)->call("get_transcription_history").value(), Json::array());
}

TEST_F(HistoryCommands, HistoryHoldsTheFiftyNewestByTimestamp) {
  EXPECT_EQ(ok("get_transcription_history"), Json::array());
  // Timestamps in an order unlike the insertion order (23 is prime to 55).
  for (int k = 0; k < 55; ++k)
    ok("add_transcription",
       {{"id", fmt::format("e{}", k)}, {"text", "entry"}, {"timestamp", ((k * 23) % 55 + 1) * 1000}, {"duration", 7}});
  // The 55 timestamps are 1000 to 55000, each used once: k = 1 gives 24000 and k = 3 gives 15000.
  // The newest 50 therefore run from 55000 down to 6000, and the five lowest are left out.
  auto history = ok("get_transcription_history");
  ASSERT_EQ(history.size(), 50u);
  for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i]["timestamp"], (55 - int(i)) * 1000) << i;
  // The expected order is not alphabetical, so this checks the order of the keys in the reply as
  // well as their names.
  std::vector<std::string> keys;
  for (auto& [key, value] : history[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "text", "timestamp", "duration", "created_at", "mode"}));
}

TEST_F(HistoryCommands, AddTranscriptionStoresTheCallersValues) {
  struct Case {
    const char* id;
    Json mode;  // null: key left out
    bool send_null;
    const char* stored;
  } cases[] = {
      {"absent", nullptr, false, "transcribe"},
      {"null", nullptr, true, "transcribe"},
      {"empty", "", false, ""},
      {"refine", "prompt_refine", false, "prompt_refine"},
  };
  for (const auto& c : cases) {
    Json args = {{"id", c.id}, {"text", "Hello there."}, {"timestamp", 42}, {"duration", 1500}};
    // Sending null and leaving the key out are separate cases that must both store "transcribe".
    // An empty string counts as a value and is stored as it is.
    if (!c.mode.is_null() || c.send_null) args["mode"] = c.mode;
    // The host sets created_at itself. Reading the clock on both sides of the call bounds it, with
    // equality allowed because all of it may fall within one millisecond.
    int64_t before = now_ms();
    auto record = ok("add_transcription", args);
    int64_t after = now_ms();
    EXPECT_EQ(record["id"], c.id);
    EXPECT_EQ(record["mode"], c.stored) << c.id;
    EXPECT_EQ(record["timestamp"], 42);
    EXPECT_EQ(record["duration"], 1500);
    EXPECT_GE(record["created_at"].get<int64_t>(), before);
    EXPECT_LE(record["created_at"].get<int64_t>(), after);
  }
  auto stored = ok("get_transcription_history");
  ASSERT_EQ(stored.size(), 4u);

  // A used id is rejected by the table's constraint; the existing entry is not replaced.
  EXPECT_EQ(rejection("add_transcription", {{"id", "absent"}, {"text", "again"}, {"timestamp", 1}, {"duration", 1}}),
            "Database error: UNIQUE constraint failed: transcriptions.id");
  auto fractional =
      rejection("add_transcription", {{"id", "fraction"}, {"text", "x"}, {"timestamp", 1.5}, {"duration", 1}});
  EXPECT_TRUE(fractional.starts_with("invalid args `timestamp` for command `add_transcription`")) << fractional;
  // Neither rejected call left a row behind.
  EXPECT_EQ(ok("get_transcription_history").size(), 4u);

  auto log = host_->log_text();
  EXPECT_NE(log.find("INFO quirn_lib::commands::history: Command: add_transcription (id: absent)"), std::string::npos);
  EXPECT_EQ(log.find("Command: add_transcription (id: fraction)"), std::string::npos)
      << "no entry line before the arguments are converted";
}

TEST_F(HistoryCommands, StoreFailuresRejectTheCallAndSkipTheFollowUp) {
  for (int k = 1; k <= 12; ++k) add(k);
  auto built = read_profile_row(db_path()).value();
  // Takes the table away under the running host while keeping its rows, so each command below
  // fails inside the database and not on its arguments.
  run_sql(db_path(), "ALTER TABLE transcriptions RENAME TO moved");

  const std::string error = "Database error: no such table: transcriptions";
  EXPECT_EQ(rejection("get_transcription_history"), error);
  // The id exists, and the reply is an error rather than the false that stands for an unknown id.
  EXPECT_EQ(rejection("delete_transcription", {{"id", "entry-1"}}), error);
  EXPECT_EQ(rejection("delete_history_since", {{"sinceTimestamp", 0}}), error);
  EXPECT_EQ(rejection("clear_transcription_history"), error);
  EXPECT_EQ(rejection("add_transcription", {{"id", "x"}, {"text", "x"}, {"timestamp", 1}, {"duration", 1}}), error);
  // No profile reset after a failed clear.
  auto after = read_profile_row(db_path()).value();
  // Still 11 from the last rebuild; a reset would have stored 0 and an empty text.
  EXPECT_EQ(after.count, built.count);
  EXPECT_EQ(after.text, built.text);
}

// The history's root page breaks under the running host; the page's "Clear"
// of the last hour meets it. The page hears of it at once: the event, then
// the notice and whether the store is only read. A repair that cannot be done
// (here: something in the way of the new file) leaves the store only read, and
// every change says so.
TEST(HistoryRepair, ARepairWhileRunningIsToldAtOnce) {
  // One damage, two outcomes: repair_blocked decides whether the repair can succeed, and read_only
  // is what the host must then report and enforce.
  struct Case {
    const char* name;
    bool repair_blocked;
    const char* notice;  // a part of the notice
    bool read_only;
  } cases[] = {
      {"repaired", false, "what could still be read was carried into a new one", false},
      {"only read", true, "could not be repaired", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quirn::testing::TempDir dir;
    const auto file = dir / "quirn.db";
    HeadlessProcess::Options options;
    options.args = {"--data-dir", dir.path().string()};
    options.log_file = dir / "headless.log";
    auto started = HeadlessProcess::start(options);
    ASSERT_TRUE(started) << started.error();
    HeadlessProcess& host = **started;
    auto ok = [&](std::string_view cmd, const Json& args = Json::object()) {
      auto reply = host.call(cmd, args);
      EXPECT_TRUE(reply) << cmd << ": " << reply.error();
      return reply.value_or(Json());
    };
    // 400 rows do not fit on one page of SQLite's default size, so they lie on pages apart from
    // the table's root. Breaking the root alone leaves rows that can still be carried over. Their
    // timestamps are now, within the hour deleted below.
    for (int k = 1; k <= 400; ++k)
      ok("add_transcription",
         {{"id", fmt::format("e{}", k)}, {"text", dictation_text(k)}, {"timestamp", now_ms()}, {"duration", 100}});
    ASSERT_EQ(ok("get_transcription_history").size(), 50u);
    EXPECT_EQ(ok("get_database_state"), (Json{{"readOnly", false}}));
    // The rows into the file itself, its history's root broken, then a change
    // beside it that makes the host read the file again.
    testing::run_store_sql(file, "PRAGMA wal_checkpoint(TRUNCATE)");
    testing::break_store_page(file, testing::store_root_page(file, "transcriptions"));
    // A folder that is not empty can neither be overwritten by a file nor removed by a plain
    // delete, so the new file cannot take this name.
    if (c.repair_blocked) std::filesystem::create_directories(dir / "quirn.db.recovering" / "in-the-way");
    testing::run_store_sql(file, "PRAGMA user_version = 1");
    // Nothing has been reported yet, so the event awaited below must come from the deletion.
    ASSERT_TRUE(host.events().empty());

    auto cleared = host.call("delete_history_since", {{"sinceTimestamp", now_ms() - 3'600'000}});
    // After a successful repair the very command that met the damage is still answered; in the
    // other case it is rejected.
    EXPECT_EQ(cleared.has_value(), !c.read_only) << (cleared ? cleared->dump() : cleared.error());
    auto told = host.wait_event("database-notice");
    ASSERT_TRUE(told) << host.log_text();
    // The event carries no text. It is just the signal to ask for the notice and the state, as the
    // next calls do.
    EXPECT_EQ((*told)["payload"], Json());
    auto notice = ok("get_database_notice");
    ASSERT_TRUE(notice.is_string()) << notice.dump();
    EXPECT_THAT(notice.get<std::string>(), ::testing::HasSubstr(c.notice));
    EXPECT_EQ(ok("get_database_state"), (Json{{"readOnly", c.read_only}}));
    // The vocabulary is not what was damaged, so this shows that being only read applies to the
    // whole store, and that a repaired one takes changes again.
    auto added = host.call("add_vocabulary_word", {{"word", "Zebra"}});
    if (c.read_only)
      EXPECT_THAT(added ? std::string() : added.error(), ::testing::HasSubstr("only read"));
    else
      EXPECT_EQ(added.value_or(Json())["word"], "Zebra");
  }
}

}  // namespace
}  // namespace quirn
