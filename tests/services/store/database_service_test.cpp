/*
 * Runs the SQLite store against real files in temporary folders and checks both its answers and
 * what is left on disk. The opening tests prepare a folder or file, open the service on it and
 * look at modes, schema, log lines and carried-over rows. The damage tests fill a store, break
 * chosen pages while it is closed or running, and then compare the file set aside byte for byte,
 * the notice and the row counts. The remaining tests share a fixture with a freshly opened store
 * and cover the row operations. A clock set by hand fixes timestamps and the names of files set
 * aside.
 */
#include "services/store/database_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/log.h"
#include "services/profile/profile_rebuild.h"
#include "services/store/sqlite_statement.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

// Gives the permission bits alone, without the file type. If stat fails the zeroed struct yields
// 0, which matches none of the modes expected here.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Runs raw SQL on a database file, as another program would.
void raw_sql(const std::filesystem::path& file, const std::string& sql) {
  // Uses a connection of its own, so the running service sees the change as coming from outside. A
  // failed ASSERT leaves this helper but not the calling test.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

TEST(DatabaseOpen, ModesAreOnlyEverNarrowed) {
  TempDir dir;
  auto data = dir.path() / "data";
  std::filesystem::create_directory(data);
  ::chmod(data.c_str(), 0755);
  // SQLite takes a zero-length file as an empty database, so this file with its too-wide mode
  // opens as a new store.
  std::ofstream(data / "quirn.db").close();
  ::chmod((data / "quirn.db").c_str(), 0644);
  ASSERT_TRUE(DatabaseService::open(data));
  // Modes are masked, not set: bits outside 0700 for the folder and 0600 for the file are dropped,
  // and none are added. So 0755 becomes 0700 and 0644 becomes 0600.
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "quirn.db"), 0600u);

  // A file the user made read-only stays read-only.
  ::chmod((data / "quirn.db").c_str(), 0444);
  ::chmod(data.c_str(), 0750);
  // Whether this open succeeds is not checked, since that depends on who runs the test; just the
  // modes count. 0444 & 0600 is 0400, so the missing write bit is not given back.
  DatabaseService::open(data);
  EXPECT_EQ(mode_of(data / "quirn.db"), 0400u);
  EXPECT_EQ(mode_of(data), 0700u);

  // A folder of someone else's is left alone (only root can hand one over).
  if (::geteuid() == 0) {
    auto shared = dir.path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    ASSERT_EQ(::chown(shared.c_str(), 4321, 4321), 0);
    DatabaseService::open(shared);
    // The folder belongs to user 4321, so its mode stays as it was although root would be able to
    // change it.
    EXPECT_EQ(mode_of(shared), 0755u);
  }
}

// Opens a new store for each test on a clock that moves just when told. The order of the members
// matters: db comes last and is destroyed first, while the clock it was opened with and its folder
// still exist.
class DatabaseTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so tests may use db without
  // checking it.
  void SetUp() override {
    auto opened = DatabaseService::open(dir.path() / "data", clock);
    ASSERT_TRUE(opened) << opened.error().display();
    db = std::move(*opened);
  }
  TempDir dir;
  ManualClock clock{1'750'000'000'123};
  std::unique_ptr<DatabaseService> db;
};

TEST(DatabaseOpen, FirstStartCreatesPrivateFolderFileAndSchema) {
  TempDir dir;
  log::LogCapture log;
  // Neither folder exists yet, so the open has to create the parent as well as the data folder.
  auto data = dir.path() / "nested" / "quirn";
  auto db = DatabaseService::open(data);
  ASSERT_TRUE(db) << db.error().display();

  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "quirn.db"), 0600u);
  // Even a new file logs the migration of the transcriptions table: the table is created without
  // its mode column, and the migration step then adds it. That is also why mode stands last in the
  // column list below.
  auto lines = log.messages("quirn_lib::services::database");
  EXPECT_THAT(lines, ElementsAre("Opening database at \"" + (data / "quirn.db").string() + "\"",
                                 "Migrated transcriptions table: added mode column", "Database schema initialized"));

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((data / "quirn.db").c_str(), &raw), SQLITE_OK);
  auto names = [&](const char* sql) {
    std::vector<std::string> out;
    auto stmt = SqliteStatement::prepare(raw, sql);
    stmt->for_each_row([&](const SqliteStatement& row) { out.push_back(*row.text(0)); });
    return out;
  };
  // The filter hides SQLite's own objects, such as the sequence table behind AUTOINCREMENT and the
  // automatic indexes of UNIQUE columns, and leaves what the schema names itself.
  EXPECT_THAT(names("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              ElementsAre("custom_vocabulary", "llm_config", "prompt_bank", "shortcuts", "transcriptions",
                          "user_profile"));
  EXPECT_THAT(names("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              ElementsAre("idx_custom_vocabulary_created_at", "idx_transcriptions_timestamp"));
  EXPECT_THAT(names("SELECT name FROM pragma_table_info('transcriptions')"),
              ElementsAre("id", "text", "timestamp", "duration", "created_at", "mode"));
  sqlite3_close(raw);
}

TEST(DatabaseOpen, SecondStartKeepsRowsWithoutMigrating) {
  TempDir dir;
  // The service is a temporary, closed at the end of this statement, so the open below is a true
  // second start. The log capture begins after it, or the first start's migration line would be
  // caught too.
  ASSERT_TRUE((*DatabaseService::open(dir.path()))->add_vocabulary_word("kept"));
  log::LogCapture log;
  auto db = DatabaseService::open(dir.path());
  ASSERT_TRUE(db);
  EXPECT_FALSE(log.contains_substring("Migrated"));
  EXPECT_EQ((*db)->get_vocabulary()->size(), 1u);
}

TEST(DatabaseOpen, OldShortcutsTableGainsModeColumn) {
  TempDir dir;
  // Builds the table in its earlier shape, without a mode column, before the service has touched
  // the folder. Both rows must survive and take "transcribe" as their mode.
  raw_sql(dir / "quirn.db",
          "CREATE TABLE shortcuts (id INTEGER PRIMARY KEY AUTOINCREMENT, shortcut_str TEXT NOT NULL UNIQUE, "
          "created_at INTEGER); INSERT INTO shortcuts (shortcut_str, created_at) VALUES ('F6', 1), ('Alt+K', 2);");
  log::LogCapture log;
  auto db = DatabaseService::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_TRUE(log.contains("Migrated shortcuts table: added mode column"));
  auto shortcuts = (*db)->get_shortcuts();
  ASSERT_TRUE(shortcuts);
  ASSERT_EQ(shortcuts->size(), 2u);
  for (const auto& s : *shortcuts) EXPECT_EQ(s.mode, "transcribe");
}

TEST(DatabaseOpen, FailuresNameTheirCause) {
  TempDir dir;
  // An absent path stands for a data directory that could not be determined, and it is refused
  // before any file is touched.
  EXPECT_EQ(DatabaseService::open(std::nullopt).error().display(), "Could not determine app data directory");

  // A regular file sits where the data folder should be, so creating the folder has to fail.
  std::ofstream(dir / "occupied") << "a file";
  auto blocked = DatabaseService::open(dir / "occupied");
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().display(), ::testing::StartsWith("Failed to create database directory: "));
}

// A missing file gives an empty string. Comparing with non-empty content therefore also proves
// that the file exists.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Opening for both reading and writing keeps the rest of the file; an output-only stream would
// truncate it. The file must already exist.
void overwrite(const std::filesystem::path& path, int64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A store file with `rows` history entries of about 200 bytes, closed.
void make_store(const std::filesystem::path& data, int rows) {
  // Timestamps run from 0 to rows - 1, which the deletion tests rely on. The service closes when
  // this function returns, so the file can be broken or reopened straight after.
  auto db = *DatabaseService::open(data);
  for (int i = 0; i < rows; ++i)
    ASSERT_TRUE(db->add_transcription(fmt::format("t{}", i), std::string(200, 'a' + i % 26), i, 1, "transcribe"));
}

// Gives "ok" for a sound file, otherwise the first complaint or "no answer". It reads through a
// new connection, so pages cached by a running service cannot hide damage on disk.
std::string integrity_of(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  auto check = SqliteStatement::prepare(raw, "PRAGMA integrity_check");
  std::string result = check && *check->step() ? *check->text(0) : "no answer";
  sqlite3_close(raw);
  return result;
}

TEST(DatabaseOpen, APageDamagedInsideIsCarriedIntoANewFileAndTheDamagedOneKept) {
  for (std::string table : {"transcriptions", "prompt_bank"}) {  // whose leaf page breaks
    SCOPED_TRACE(table);
    TempDir dir;
    const auto file = dir / "quirn.db";
    // Declared outside the block because the id is compared long after the first store is closed.
    int64_t deleted_prompt = 0;
    {
      auto db = *DatabaseService::open(dir.path());
      // Enough rows to spread over many leaf pages, so that breaking one loses some and not all.
      // Multiples of 3 become prompt_refine, giving 134 of those and 266 transcribe entries.
      for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(db->add_transcription(fmt::format("t{}", i), fmt::format("entry {} {}", i, std::string(150, 'w')),
                                          1'700'000'000'000 + i * 60'000, 1000,
                                          i % 3 ? "transcribe" : "prompt_refine"));
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(db->add_prompt(fmt::format("p{}", i), std::string(400, 'c'), "[]"));
      // Takes the highest prompt id and deletes it again, so no row shows that it was used. Only a
      // carried-over id counter can keep the new file from handing it out once more.
      deleted_prompt = db->add_prompt("last", "gone", "[]")->id;
      ASSERT_TRUE(db->delete_prompt(deleted_prompt));
      ASSERT_TRUE(db->add_vocabulary_word("Quirn"));
      ASSERT_TRUE(db->add_shortcut("F6", "transcribe"));
      ASSERT_TRUE(db->save_user_profile("a profile", 400));
      ASSERT_TRUE(db->set_llm_config("provider", "openai"));
    }
    const auto leaves = testing::store_pages(file, table, "leaf");
    ASSERT_GT(leaves.size(), 4u);
    // Breaks a leaf from the middle, so there are readable rows on both sides of the gap.
    testing::break_store_page(file, leaves[leaves.size() / 2]);
    // Taken after the damage is done: the kept file has to equal the broken store, not the sound
    // one.
    const std::string original = file_bytes(file);

    log::LogCapture log;
    ManualClock clock{1'750'000'000'123};
    auto opened = DatabaseService::open(dir.path(), clock);
    ASSERT_TRUE(opened) << opened.error().display();
    auto& db = **opened;

    // The name carries the clock's time in UTC to the second: 1'750'000'000 seconds is 2025-06-15
    // 15:06:40, and the 123 milliseconds are dropped.
    const auto kept = dir / "quirn.db.damaged-20250615-150640";
    EXPECT_EQ(file_bytes(kept), original);
    EXPECT_EQ(mode_of(kept), 0600u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(integrity_of(file), "ok");

    // What is shown agrees with itself: every figure counts the same rows.
    auto history = db.get_history(-1);
    ASSERT_TRUE(history) << history.error().display();
    auto stats = db.get_usage_stats();
    ASSERT_TRUE(stats) << stats.error().display();
    const int64_t entries = static_cast<int64_t>(history->size());
    EXPECT_EQ(stats->total_transcriptions, entries);
    // The split by mode must add up to the same figure, so no row was carried over with a mode
    // that neither count covers.
    EXPECT_EQ(stats->transcribe_count + stats->prompt_refine_count, entries);
    EXPECT_EQ(db.get_history_count().value(), entries);
    auto prompts = db.get_prompts();
    ASSERT_TRUE(prompts) << prompts.error().display();
    EXPECT_EQ(stats->total_prompts, static_cast<int64_t>(prompts->size()));

    // The history's indexes still list the entries of its lost page; the
    // prompts have no index, so how many were lost is not known.
    std::string carried = fmt::format("{} of 400 history entries", entries);
    if (table == "transcriptions") {
      // The bounds leave room for how many rows fit on a page: some entries must be lost, but no
      // more than a single leaf can explain.
      EXPECT_GT(entries, 300);
      EXPECT_LT(entries, 400);
      EXPECT_EQ(prompts->size(), 100u);
    } else {
      EXPECT_EQ(entries, 400);
      EXPECT_GT(prompts->size(), 50u);
      EXPECT_LT(prompts->size(), 100u);
      carried += fmt::format(", {} prompts (some may have been lost)", prompts->size());
    }
    const std::string notice =
        "The history database was damaged (database disk image is malformed). It was kept as \"" + kept.string() +
        "\", and what could still be read was carried into a new one: " + carried + ".";
    EXPECT_EQ(db.recovery_notice(), notice);
    EXPECT_EQ(db.take_notice(), notice);  // given to the page: not given again by the next start
    // The log keeps SQLite's detailed integrity report, while the notice for the user gives just
    // the short reason.
    EXPECT_TRUE(log.contains_substring("was damaged (*** in database main ***"));

    // The rest of the store came along, and no id is handed out twice.
    EXPECT_EQ(db.get_vocabulary()->size(), 1u);
    EXPECT_EQ(db.get_shortcuts()->at(0).shortcut_str, "F6");
    EXPECT_EQ(db.get_user_profile().value(), "a profile");
    // This count was saved along with the profile and is carried as it stands, so it remains 400
    // even where fewer history entries survived.
    EXPECT_EQ(db.get_profile_transcription_count().value(), 400);
    EXPECT_EQ(db.get_llm_config("provider").value(), "openai");
    // Prompts took ids 1 to 100 and the deleted one 101, so the new id has to be above 101 even
    // though no surviving row holds that number.
    EXPECT_GT(db.add_prompt("new", "n", "[]")->id, deleted_prompt);

    // New writes go into the sound file; the damaged one stays as it was.
    ASSERT_TRUE(db.add_transcription("new", "works", 1'750'000'000'000, 1, "transcribe"));
    EXPECT_EQ(db.get_history_count().value(), entries + 1);
    EXPECT_EQ(file_bytes(kept), original);
    // The new file is built under this name, and nothing of it may be left once the store is open.
    EXPECT_FALSE(std::filesystem::exists(dir / "quirn.db.recovering"));

    // Closes the store so the next open is a real restart. The reference db refers to the
    // destroyed service from here on and must not be used.
    opened->reset();
    auto again = DatabaseService::open(dir.path(), clock);
    ASSERT_TRUE(again);
    // The notice was taken above, so a second start has nothing to report.
    EXPECT_EQ((*again)->recovery_notice(), std::nullopt);
    EXPECT_EQ((*again)->get_history_count().value(), entries + 1);
  }
}

TEST(DatabaseOpen, AFileThatCannotBeReadIsSetAsideWholeAndANewOneStarted) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"not a database", [](const auto& file) { std::ofstream(file) << std::string(4096, 'x'); },
       "file is not a database"},
      {"damaged first page",
       [](const auto& file) {
         // The first 100 bytes, SQLite's file header, stay intact, so the file still passes as a
         // database and fails later as malformed. Bytes 100 to 3099 are overwritten.
         make_store(file.parent_path(), 50);
         overwrite(file, 100, std::string(3000, '\x5a'));  // the schema's page, after the file header
       },
       "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "quirn.db";
    c.damage(file);
    // A write-ahead log beside the damaged file may hold data of its own, so it has to move along
    // under the matching name instead of being applied to the new store or deleted.
    std::ofstream(dir / "quirn.db-wal") << "log kept as found";
    const std::string original = file_bytes(file);

    log::LogCapture log;
    ManualClock clock{1'750'000'000'123};
    auto db = DatabaseService::open(dir.path(), clock);
    ASSERT_TRUE(db) << db.error().display();

    const auto kept = dir / "quirn.db.damaged-20250615-150640";
    EXPECT_EQ(file_bytes(kept), original);
    EXPECT_EQ(file_bytes(dir / "quirn.db.damaged-20250615-150640-wal"), "log kept as found");
    EXPECT_EQ(mode_of(kept), 0600u);
    const std::string notice = "The history database could not be read (" + c.cause + "). It was kept as \"" +
                               kept.string() + "\" and a new, empty one was started.";
    EXPECT_EQ((*db)->recovery_notice(), notice);
    EXPECT_EQ((*db)->take_notice(), notice);
    EXPECT_TRUE(log.contains(notice));
    // The new store must accept writes, and the count of 1 shows that it started empty.
    ASSERT_TRUE((*db)->add_transcription("new", "works", 1, 1, "transcribe"));
    EXPECT_EQ((*db)->get_history_count().value(), 1);
    db->reset();

    // The next start opens the new file as it is; a second damaged file gets a name of its own.
    auto again = DatabaseService::open(dir.path(), clock);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->recovery_notice(), std::nullopt);
    again->reset();
    // The clock has not moved, so this second damaged file would get the same time-stamped name as
    // the first. The suffix -2 keeps the earlier one from being overwritten.
    std::ofstream(file, std::ios::trunc) << std::string(4096, 'y');
    ASSERT_TRUE(DatabaseService::open(dir.path(), clock));
    EXPECT_EQ(file_bytes(dir / "quirn.db.damaged-20250615-150640-2"), std::string(4096, 'y'));
  }
}

// Damage found while running: the pages break under the open store, and a
// write by another connection makes it read them from the disk again.
TEST(DatabaseOpen, ClearAndDeleteWorkOnAHistoryDamagedWhileRunning) {
  for (std::string mode : {"clear", "delete since", "clear and profile reset in one transaction",
                           "delete since and profile rebuild in one transaction"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    // Entries have timestamps 0 to 1999. Deleting since 100 reaches into the broken pages, while
    // deleting since 1000 leaves them among the rows that stay.
    make_store(dir.path(), 2000);
    const auto file = dir / "quirn.db";
    const auto leaves = testing::store_pages(file, "transcriptions", "leaf");
    // Makes sure that leaves 10 to 19 exist and that many sound pages lie beyond them.
    ASSERT_GT(leaves.size(), 40u);

    log::LogCapture log;
    auto db = *DatabaseService::open(dir.path());
    // The open found nothing wrong, so what follows is met by the running store and not by the
    // check at start.
    ASSERT_EQ(db->recovery_notice(), std::nullopt);
    for (size_t i = 10; i < 20; ++i) testing::break_store_page(file, leaves[i]);
    testing::run_store_sql(file, "PRAGMA user_version = 1");
    ASSERT_NE(integrity_of(file), "ok") << "the fixture must damage the history";

    if (mode.starts_with("clear")) {
      auto cleared =
          mode == "clear" ? db->clear_history() : db->transaction<int32_t>([&]() -> DatabaseService::Result<int32_t> {
            // An error inside goes back to the transaction through the macros, which lets it deal
            // with the damage and run the whole body again, not just the failing call.
            QUIRN_TRY(int32_t n, db->clear_history());
            QUIRN_CHECK(db->save_user_profile("", 0));
            return n;
          });
      ASSERT_TRUE(cleared) << cleared.error().display();
      EXPECT_EQ(db->get_history_count().value(), 0);
    } else {
      // Alone it deletes damaged rows; as the history command runs it (with no
      // profile yet, a rebuild is due) it deletes sound rows and the rebuild
      // reads the damaged ones.
      const int64_t since = mode == "delete since" ? 100 : 1000;
      // Assigned afresh on each run of the body, so a run that was given up leaves no stale value
      // behind.
      bool rebuilt = false;  // by the last run of the transaction
      auto deleted = mode == "delete since" ? db->delete_history_since(since)
                                            : db->transaction<int32_t>([&]() -> DatabaseService::Result<int32_t> {
                                                QUIRN_TRY(int32_t n, db->delete_history_since(since));
                                                rebuilt = rebuild_profile_if_needed(*db, HISTORY_PROFILE_REBUILD);
                                                return n;
                                              });
      ASSERT_TRUE(deleted) << deleted.error().display();
      EXPECT_GT(*deleted, 0);
      auto rest = db->get_history(-1);
      ASSERT_TRUE(rest) << rest.error().display();
      EXPECT_FALSE(rest->empty());  // the readable older entries stay
      // Rows at or after the limit must be gone, including any that a repair carried over before
      // the deletion was repeated.
      for (const auto& r : *rest) EXPECT_LT(r.timestamp, since);
      if (mode != "delete since") {
        EXPECT_TRUE(rebuilt);
        // The profile was built from the rows that remain after both repair and deletion, so its
        // count has to equal the history read back.
        EXPECT_EQ(db->get_profile_transcription_count().value(), static_cast<int64_t>(rest->size()));
        EXPECT_TRUE(db->get_user_profile().value());
      }
    }
    EXPECT_TRUE(log.contains_substring("The history database is damaged ("));
    ASSERT_TRUE(db->add_transcription("after", "works", 5000, 1, "transcribe"));

    // The file is whole again: nothing of the damaged table is left.
    EXPECT_EQ(integrity_of(file), "ok");
  }
}

// A store of 300 history entries, 300 vocabulary words, 60 prompts and a
// cleanup setting, closed.
void make_full_store(const std::filesystem::path& data) {
  // make_store closes its service before the same folder is opened again, so one service at a time
  // holds the file.
  make_store(data, 300);
  auto db = *DatabaseService::open(data);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(db->add_vocabulary_word(fmt::format("word{:03}", i)));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(db->add_prompt(fmt::format("p{}", i), std::string(400, 'c'), "[]"));
  ASSERT_TRUE(db->set_llm_config("provider", "openai"));
}

// Damage written under a running store, then one request: it meets the
// damage, the store is carried into a new file once, the damaged one kept
// whole, and the request is answered from the new file.
TEST(DamageWhileRunning, WhateverRequestMeetsItIsAnsweredFromTheRepairedStore) {
  using Pages = std::function<std::vector<int64_t>(const std::filesystem::path&)>;
  // One request and the damage it is sure to run into: broken picks the pages once the store is
  // filled, and ask sends the request and tells whether it was answered.
  struct Case {
    const char* request;
    Pages broken;
    std::function<bool(DatabaseService&)> ask;  // true: answered
    std::string lost;                           // what the notice says after the history's figure
  };
  // Breaks all pages of an index, so the request meets the damage wherever its key belongs. The
  // table itself stays readable and no row is lost.
  auto index = [](const char* name) -> Pages {
    return [name](const auto& file) { return testing::all_store_pages(file, name); };
  };
  // Breaks root pages. Without its root none of a table's rows can be reached, hence the figure 0
  // in the notices for prompts and settings.
  auto roots = [](std::vector<const char*> names) -> Pages {
    return [names](const auto& file) {
      std::vector<int64_t> pages;
      for (const char* name : names) pages.push_back(testing::store_root_page(file, name));
      return pages;
    };
  };
  const std::vector<Case> cases = {
      {"a dictation's entry", index("idx_transcriptions_timestamp"),
       [](DatabaseService& db) {
         return db.add_transcription("said", "the words said", 9000, 1, "transcribe").has_value();
       },
       ""},
      {"a word", index("sqlite_autoindex_custom_vocabulary_1"),
       [](DatabaseService& db) { return db.add_vocabulary_word("Quirn").has_value(); }, ""},
      {"a prompt", roots({"prompt_bank"}),
       [](DatabaseService& db) { return db.add_prompt("new", "content", "[]").has_value(); },
       ", 0 prompts (some may have been lost)"},
      {"a setting", roots({"llm_config", "sqlite_autoindex_llm_config_1"}),
       [](DatabaseService& db) { return db.set_llm_config("provider", "anthropic").has_value(); },
       ", 0 cleanup settings (some may have been lost)"},
      {"a read", [](const auto& file) { return std::vector{testing::store_pages(file, "transcriptions", "leaf")[5]}; },
       [](DatabaseService& db) { return db.get_history(-1).has_value(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TempDir dir;
    const auto file = dir / "quirn.db";
    make_full_store(dir.path());
    const auto pages = c.broken(file);
    // With no pages to break, the request would succeed on a sound store and the case would prove
    // nothing.
    ASSERT_FALSE(pages.empty());

    log::LogCapture log;
    ManualClock clock{1'750'000'000'123};
    auto db = *DatabaseService::open(dir.path(), clock);
    int told = 0;
    db->set_notice_listener([&] { ++told; });
    testing::break_under_running_store(file, pages);
    // Read before the request, as that replaces the file. These bytes are what the file set aside
    // has to hold.
    const std::string damaged = file_bytes(file);

    ASSERT_TRUE(c.ask(*db)) << "answered from the repaired store";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(integrity_of(file), "ok");
    const auto kept = dir / "quirn.db.damaged-20250615-150640";
    EXPECT_EQ(file_bytes(kept), damaged);
    EXPECT_FALSE(std::filesystem::exists(dir / "quirn.db.damaged-20250615-150640-2")) << "carried over once";

    // The notice's figures are what the new file holds.
    const int64_t entries = db->get_history_count().value() - (std::string(c.request) == "a dictation's entry");
    // Just this case breaks a page of the history table itself; the others leave all 300 entries
    // readable.
    if (std::string(c.request) == "a read")
      EXPECT_LT(entries, 300);
    else
      EXPECT_EQ(entries, 300);
    // The {:?} format puts the path in quotes, as the notice does.
    EXPECT_EQ(db->recovery_notice(),
              fmt::format("The history database was damaged (database disk image is malformed). It was kept as "
                          "{:?}, and what could still be read was carried into a new one: {} of 300 history "
                          "entries{}.",
                          kept.string(), entries, c.lost));
    EXPECT_EQ(db->get_vocabulary()->size(), std::string(c.request) == "a word" ? 301u : 300u);

    // What was asked for is in the new file, and stays there.
    db.reset();
    auto again = *DatabaseService::open(dir.path(), clock);
    // The new entry's timestamp, 9000, lies above the 0 to 299 of the others, so it is the newest
    // and a limit of 1 returns it.
    if (std::string(c.request) == "a dictation's entry") EXPECT_EQ(again->get_history(1)->at(0).text, "the words said");
    // Words come back in byte order, and a capital Q sorts before the w of word000.
    if (std::string(c.request) == "a word") EXPECT_EQ(again->get_vocabulary()->at(0).word, "Quirn");
    if (std::string(c.request) == "a prompt") EXPECT_EQ(again->get_prompts()->at(0).title, "new");
    if (std::string(c.request) == "a setting") EXPECT_EQ(again->get_llm_config("provider").value(), "anthropic");
  }
}

// A first page broken under a running store: nothing of the file can be
// read, as at a start, and the notice says so in the same words.
TEST(DamageWhileRunning, AFirstPageThatCannotBeReadStartsANewStoreAsAStartDoes) {
  TempDir dir;
  const auto file = dir / "quirn.db";
  make_full_store(dir.path());
  ManualClock clock{1'750'000'000'123};
  auto db = *DatabaseService::open(dir.path(), clock);
  // SQLite numbers pages from 1, and the first holds both the file header and the schema, so
  // without it none of the tables can be found.
  testing::break_under_running_store(file, {1});
  const std::string damaged = file_bytes(file);

  auto entry = db->add_transcription("said", "the words said", 9000, 1, "transcribe");
  ASSERT_TRUE(entry) << entry.error().display();
  const auto kept = dir / "quirn.db.damaged-20250615-150640";
  // The cause differs from the damaged first page in the start-up test: there the header was
  // spared, and SQLite called the file malformed instead.
  EXPECT_EQ(db->recovery_notice(),
            "The history database could not be read (file is not a database). It was kept as \"" + kept.string() +
                "\" and a new, empty one was started.");
  EXPECT_EQ(file_bytes(kept), damaged);
  auto history = db->get_history(-1);
  ASSERT_TRUE(history) << history.error().display();
  // The request was answered from the new store, so its own entry is the one row there; none of
  // the 300 earlier entries came along.
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->at(0).text, "the words said");
  db.reset();
  EXPECT_EQ((*DatabaseService::open(dir.path(), clock))->get_history(-1)->size(), 1u);
}

TEST(DatabaseOpen, ALinkInPlaceOfTheFileIsNeverFollowed) {
  TempDir dir;
  auto data = dir / "data";
  std::filesystem::create_directory(data);
  // A dangling link would create the history elsewhere.
  std::filesystem::create_symlink(dir / "elsewhere.db", data / "quirn.db");
  // Opening a database through a dangling link would create the target, so the refusal must come
  // before SQLite gets the path. The check for elsewhere.db confirms that.
  auto dangling = DatabaseService::open(data);
  ASSERT_FALSE(dangling);
  EXPECT_THAT(dangling.error().display(), ::testing::HasSubstr("is a symbolic link"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.db"));

  // A link to a file of the user's leaves its mode as it was.
  std::filesystem::remove(data / "quirn.db");
  std::ofstream(dir / "notes.txt") << "mine";
  ::chmod((dir / "notes.txt").c_str(), 0644);
  std::filesystem::create_symlink(dir / "notes.txt", data / "quirn.db");
  // Narrowing the mode through the link would turn 0644 into 0600 on the user's own file, so the
  // link has to be noticed before any chmod.
  EXPECT_FALSE(DatabaseService::open(data));
  EXPECT_EQ(mode_of(dir / "notes.txt"), 0644u);
  EXPECT_EQ(file_bytes(dir / "notes.txt"), "mine");
}

TEST(DatabaseOpen, FoldersAboveTheDataFolderAreCreatedReadableByAll) {
  // With a plain mkdir of 0777 these masks would give 0777 and 0700. Expecting 0755 for both shows
  // that the mode of the upper folders does not depend on the caller's umask.
  for (mode_t umask_value : {mode_t(0), mode_t(077)}) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back right after the open and before
    // any assertion can leave the test.
    const mode_t old = ::umask(umask_value);
    auto opened = DatabaseService::open(dir / "a" / "b" / "quirn");
    ::umask(old);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(mode_of(dir / "a"), 0755u) << umask_value;
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0755u) << umask_value;
    EXPECT_EQ(mode_of(dir / "a" / "b" / "quirn"), 0700u) << umask_value;
  }
}

TEST_F(DatabaseTest, HistoryIsNewestTimestampFirstAndLimited) {
  // Timestamps run from 1000 to 1059. The newest 50 are therefore 1059 down to 1010, and a limit
  // of -1 means no limit.
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(db->add_transcription("id-" + std::to_string(i), "text", 1000 + i, 500, "transcribe"));
  auto fifty = db->get_history(50);
  ASSERT_TRUE(fifty);
  ASSERT_EQ(fifty->size(), 50u);
  EXPECT_EQ(fifty->front().timestamp, 1059);
  EXPECT_EQ(fifty->back().timestamp, 1010);
  EXPECT_EQ(db->get_history(-1)->size(), 60u);
  EXPECT_EQ(*db->get_history_count(), 60);
}

TEST_F(DatabaseTest, AddTranscriptionStampsCreatedAtWithTheProgramClock) {
  log::LogCapture log;
  auto r = db->add_transcription("abc", "hello", 42, 1500, "prompt_refine");
  ASSERT_TRUE(r);
  // The record returned has created_at from the clock, not from the timestamp 42 passed in, and
  // the row read back must equal it.
  EXPECT_EQ(*r, (TranscriptionRecord{"abc", "hello", 42, 1500, clock.now_unix_ms(), "prompt_refine"}));
  EXPECT_TRUE(log.contains("Added transcription: abc (mode: prompt_refine)"));
  EXPECT_EQ(db->get_history(50)->front(), *r);

  // A repeated id is an ordinary error for the caller: it neither replaces the first entry nor
  // counts as damage to the store.
  auto dup = db->add_transcription("abc", "again", 43, 1, "transcribe");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().display(), "Database error: UNIQUE constraint failed: transcriptions.id");
}

TEST_F(DatabaseTest, DeletingHistory) {
  for (int ts : {100, 200, 300, 400}) db->add_transcription("t" + std::to_string(ts), "x", ts, 1, "transcribe");
  log::LogCapture log;
  // The limit itself is included: since 300 removes 300 and 400. Deleting t100 next leaves t200
  // alone, which is the 1 that the clearing reports.
  EXPECT_EQ(*db->delete_history_since(300), 2);
  EXPECT_TRUE(log.contains("Deleted transcriptions since 300 (deleted: 2)"));
  EXPECT_EQ(*db->delete_transcription("t100"), true);
  // Deleting an id that is already gone is no error; the result just says that no row was
  // affected.
  EXPECT_EQ(*db->delete_transcription("t100"), false);
  EXPECT_TRUE(log.contains("Deleted transcription: t100 (affected: 0)"));
  EXPECT_EQ(*db->clear_history(), 1);
  EXPECT_TRUE(log.contains("Cleared all transcriptions (deleted: 1)"));
}

TEST_F(DatabaseTest, AllTextsSkipEmptyAndUnreadableRows) {
  db->add_transcription("a", "first", 1, 1, "transcribe");
  db->add_transcription("b", "", 2, 1, "transcribe");
  db->add_transcription("c", "third", 3, 1, "transcribe");
  // x'00ff' is a blob, which SQLite stores unconverted even in a TEXT column, so reading it as
  // text fails. Such a row is passed over here, as the empty one is.
  raw_sql(db->path(), "INSERT INTO transcriptions (id, text, timestamp, duration) VALUES ('d', x'00ff', 4, 1)");
  EXPECT_THAT(*db->get_all_transcription_texts(), ElementsAre("first", "third"));
}

TEST_F(DatabaseTest, ListsFailWholeOnAnUnreadableRow) {
  db->add_transcription("a", "fine", 1, 1, "transcribe");
  // The NULL creation time makes one row unreadable. Unlike the list of texts above, the history
  // then returns an error instead of quietly leaving an entry out.
  raw_sql(db->path(),
          "INSERT INTO transcriptions (id, text, timestamp, duration, created_at) VALUES ('b', 't', 2, 1, NULL)");
  auto history = db->get_history(50);
  ASSERT_FALSE(history);
  EXPECT_THAT(history.error().display(), ::testing::StartsWith("Database error: Invalid column type Null"));
}

TEST_F(DatabaseTest, VocabularyIsByteOrderedAndExact) {
  for (const char* w : {"zebra", "Zebra", "apple", "Apple ", "\xC3\xA9tude"}) ASSERT_TRUE(db->add_vocabulary_word(w));
  auto vocabulary = db->get_vocabulary();
  ASSERT_TRUE(vocabulary);
  std::vector<std::string> words;
  for (const auto& v : *vocabulary) words.push_back(v.word);
  // Byte order puts capitals before small letters and the two-byte é, starting with 0xC3, last.
  // "Apple " keeps its trailing space, so words are not trimmed.
  EXPECT_THAT(words, ElementsAre("Apple ", "Zebra", "apple", "zebra", "\xC3\xA9tude"));

  auto dup = db->add_vocabulary_word("zebra");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().display(), "Database error: UNIQUE constraint failed: custom_vocabulary.word");
  EXPECT_EQ(db->get_vocabulary()->size(), 5u);
  EXPECT_EQ(*db->clear_vocabulary(), 5);
  EXPECT_EQ(*db->remove_vocabulary_word(1), false);
}

TEST_F(DatabaseTest, NewestVocabularySkipsLongWordsAndKeepsStoreOrder) {
  for (const char* word : {"zeta", "alpha", "toolongword", "mid", "beta"}) {
    ASSERT_TRUE(db->add_vocabulary_word(word));
    // Gives each word a creation time of its own; with equal times it would not be settled which
    // are the newest.
    clock.advance(std::chrono::milliseconds(1));
  }
  auto words = [&](int64_t limit) {
    std::vector<std::string> out;
    auto records = db->get_newest_vocabulary(limit, 5).value();
    for (const auto& r : records) out.push_back(r.word);
    return out;
  };
  // Newest first, the words of at most 5 are beta, mid, alpha and zeta. The long word does not use
  // up a place, so a limit of 3 drops zeta, and the rest come back in word order.
  EXPECT_THAT(words(3), ElementsAre("alpha", "beta", "mid"));
  EXPECT_THAT(words(10), ElementsAre("alpha", "beta", "mid", "zeta"));
  EXPECT_TRUE(words(0).empty());
}

TEST_F(DatabaseTest, IdsAreNeverReused) {
  auto first = db->add_prompt("a", "b", "[]");
  // Removes the highest id. SQLite would give that number out again for a plain integer key, so
  // the test depends on the table keeping a counter.
  db->delete_prompt(first->id);
  EXPECT_EQ(db->add_prompt("c", "d", "[]")->id, first->id + 1);
}

TEST_F(DatabaseTest, PinnedPromptsComeFirstAndTogglingMovesThem) {
  auto old_pinned = *db->add_prompt("old", "c", "[\"x\"]");
  ASSERT_TRUE(db->toggle_pin_prompt(old_pinned.id));
  // Dates the pinned prompt far back, so that it can lead the list below just by being pinned, not
  // by being recent.
  raw_sql(db->path(), "UPDATE prompt_bank SET updated_at = 1000 WHERE id = " + std::to_string(old_pinned.id));
  clock.advance(std::chrono::minutes(1));
  auto fresh = *db->add_prompt("fresh", "c", "[]");
  EXPECT_EQ(db->get_prompts()->front().title, "old");

  log::LogCapture log;
  EXPECT_EQ(*db->toggle_pin_prompt(fresh.id), true);
  EXPECT_TRUE(log.contains("Toggled pin for prompt id: " + std::to_string(fresh.id) + " (now: true)"));
  EXPECT_EQ(db->get_prompts()->front().title, "fresh");  // newest among the pinned
  EXPECT_EQ(*db->toggle_pin_prompt(fresh.id), false);
  EXPECT_EQ(db->get_prompts()->front().title, "old");

  auto missing = db->toggle_pin_prompt(999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Database error: Query returned no rows");
  // An update of an unknown id reports false, while toggling one is an error, since toggling has
  // to read the current state first.
  EXPECT_EQ(*db->update_prompt(999, "t", "c", "[]"), false);
  EXPECT_EQ(*db->update_prompt(fresh.id, "t2", "c2", "[\"y\"]"), true);
}

TEST_F(DatabaseTest, ProfileRowAndCount) {
  EXPECT_EQ(*db->get_user_profile(), std::nullopt);
  EXPECT_EQ(*db->get_profile_transcription_count(), 0);
  // An empty profile reads back as none, yet its count is kept. Resetting the profile after
  // clearing the history works this way.
  ASSERT_TRUE(db->save_user_profile("", 3));
  EXPECT_EQ(*db->get_user_profile(), std::nullopt);
  EXPECT_EQ(*db->get_profile_transcription_count(), 3);

  log::LogCapture log;
  ASSERT_TRUE(db->save_user_profile("caf\xC3\xA9 style", 12));  // 10 characters, 11 bytes
  EXPECT_TRUE(log.contains("Saved user profile (11 chars, 12 transcriptions)"));
  EXPECT_EQ(*db->get_user_profile(), "caf\xC3\xA9 style");
}

TEST_F(DatabaseTest, ShortcutsKeepInsertionOrderAndUniqueness) {
  auto f6 = *db->add_shortcut("F6", "transcribe");
  // Sets the two creation times apart, so the expected order does not hang on a tie.
  clock.advance(std::chrono::milliseconds(5));
  auto k = *db->add_shortcut("Alt+Cmd+K", "prompt_refine");
  EXPECT_TRUE(*db->shortcut_exists("F6"));
  // Shortcut names are compared exactly, including their case.
  EXPECT_FALSE(*db->shortcut_exists("f6"));
  EXPECT_EQ(*db->get_shortcut_count(), 2);
  EXPECT_THAT(*db->get_shortcuts(), ElementsAre(f6, k));
  // The new name belongs to the other row, so the uniqueness rule refuses it; the later update of
  // the same id shows that the row is still there to be changed.
  auto clash = db->update_shortcut(k.id, "F6", "transcribe");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().display(), "Database error: UNIQUE constraint failed: shortcuts.shortcut_str");
  log::LogCapture log;
  EXPECT_TRUE(*db->update_shortcut(k.id, "Ctrl+K", "transcribe"));
  EXPECT_TRUE(
      log.contains("Updated shortcut id: " + std::to_string(k.id) + " to 'Ctrl+K' mode=transcribe (affected: 1)"));
  EXPECT_TRUE(*db->remove_shortcut(f6.id));
  EXPECT_FALSE(*db->remove_shortcut(f6.id));
}

TEST_F(DatabaseTest, ProviderSettingsUpsertAndDelete) {
  EXPECT_EQ(*db->get_llm_config("provider"), std::nullopt);
  ASSERT_TRUE(db->set_llm_config("provider", "openai"));
  // Setting a key again replaces its value instead of failing on the duplicate.
  ASSERT_TRUE(db->set_llm_config("provider", "anthropic"));
  EXPECT_EQ(*db->get_llm_config("provider"), "anthropic");
  ASSERT_TRUE(db->delete_llm_config("provider"));
  // Deleting a key that is no longer there succeeds as well, so callers need not look first.
  ASSERT_TRUE(db->delete_llm_config("provider"));
  EXPECT_EQ(*db->get_llm_config("provider"), std::nullopt);
}

TEST_F(DatabaseTest, OutsideTextIsNeverSql) {
  const std::string nasty = "x'); DROP TABLE custom_vocabulary; --";
  ASSERT_TRUE(db->add_vocabulary_word(nasty));
  // The text comes back unchanged, and the fact that the table can still be read shows that it was
  // stored as a value and not run.
  EXPECT_EQ(db->get_vocabulary()->front().word, nasty);
}

}  // namespace
}  // namespace quirn
