#include "services/store/database_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/log.h"
#include "services/store/sqlite_statement.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Runs raw SQL on a database file, as another program would.
void raw_sql(const std::filesystem::path& file, const std::string& sql) {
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
  std::ofstream(data / "quirn.db").close();
  ::chmod((data / "quirn.db").c_str(), 0644);
  ASSERT_TRUE(DatabaseService::open(data));
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "quirn.db"), 0600u);

  // A file the user made read-only stays read-only.
  ::chmod((data / "quirn.db").c_str(), 0444);
  ::chmod(data.c_str(), 0750);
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
    EXPECT_EQ(mode_of(shared), 0755u);
  }
}

TEST(DatabaseOpen, DamagedPagesAreReportedAndTheHistoryIsStillServed) {
  TempDir dir;
  {
    auto db = *DatabaseService::open(dir.path());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(db->add_transcription(fmt::format("t{}", i), "words", i, 1, "transcribe"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(db->add_prompt(fmt::format("p{}", i), std::string(400, 'c'), "[]"));
  }
  // Break the prompt bank's first page as a failing disk would.
  int64_t page = 0, page_size = 0;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "quirn.db").c_str(), &raw), SQLITE_OK);
  {
    auto root = SqliteStatement::prepare(raw, "SELECT rootpage FROM sqlite_master WHERE name = 'prompt_bank'");
    ASSERT_TRUE(root && *root->step());
    page = *root->integer(0);
    auto size = SqliteStatement::prepare(raw, "PRAGMA page_size");
    ASSERT_TRUE(size && *size->step());
    page_size = *size->integer(0);
  }
  sqlite3_close(raw);
  {
    std::fstream file(dir / "quirn.db", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * page_size);
    file.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  }

  log::LogCapture log;
  auto db = DatabaseService::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  auto records = log.records();
  auto warning = std::find_if(records.begin(), records.end(), [](const log::Record& r) {
    return r.level == log::Level::Warn && r.message.find("is damaged") != std::string::npos;
  });
  ASSERT_NE(warning, records.end());
  EXPECT_THAT(warning->message, ::testing::HasSubstr((dir / "quirn.db").string()));
  auto history = (*db)->get_history(-1);
  ASSERT_TRUE(history) << history.error().display();
  EXPECT_EQ(history->size(), 40u);
}

class DatabaseTest : public ::testing::Test {
 protected:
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
  auto data = dir.path() / "nested" / "quirn";
  auto db = DatabaseService::open(data);
  ASSERT_TRUE(db) << db.error().display();

  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "quirn.db"), 0600u);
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
  ASSERT_TRUE((*DatabaseService::open(dir.path()))->add_vocabulary_word("kept"));
  log::LogCapture log;
  auto db = DatabaseService::open(dir.path());
  ASSERT_TRUE(db);
  EXPECT_FALSE(log.contains_substring("Migrated"));
  EXPECT_EQ((*db)->get_vocabulary()->size(), 1u);
}

TEST(DatabaseOpen, OldShortcutsTableGainsModeColumn) {
  TempDir dir;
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
  EXPECT_EQ(DatabaseService::open(std::nullopt).error().display(), "Could not determine app data directory");

  std::ofstream(dir / "occupied") << "a file";
  auto blocked = DatabaseService::open(dir / "occupied");
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().display(), ::testing::StartsWith("Failed to create database directory: "));
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void overwrite(const std::filesystem::path& path, int64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A store file with `rows` history entries of about 200 bytes, closed.
void make_store(const std::filesystem::path& data, int rows) {
  auto db = *DatabaseService::open(data);
  for (int i = 0; i < rows; ++i)
    ASSERT_TRUE(db->add_transcription(fmt::format("t{}", i), std::string(200, 'a' + i % 26), i, 1, "transcribe"));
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
    EXPECT_TRUE(log.contains(notice));
    ASSERT_TRUE((*db)->add_transcription("new", "works", 1, 1, "transcribe"));
    EXPECT_EQ((*db)->get_history_count().value(), 1);
    db->reset();

    // The next start opens the new file as it is; a second damaged file gets a name of its own.
    auto again = DatabaseService::open(dir.path(), clock);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->recovery_notice(), std::nullopt);
    again->reset();
    std::ofstream(file, std::ios::trunc) << std::string(4096, 'y');
    ASSERT_TRUE(DatabaseService::open(dir.path(), clock));
    EXPECT_EQ(file_bytes(dir / "quirn.db.damaged-20250615-150640-2"), std::string(4096, 'y'));
  }
}

TEST(DatabaseOpen, ClearAndDeleteWorkOnADamagedHistory) {
  for (std::string mode : {"clear", "delete since", "clear and profile reset in one transaction"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    make_store(dir.path(), 2000);
    ASSERT_GT(std::filesystem::file_size(dir / "quirn.db"), 80u * 4096);
    for (int page = 30; page < 50; ++page) overwrite(dir / "quirn.db", (page - 1) * 4096, std::string(4096, '\xff'));

    log::LogCapture log;
    auto db = *DatabaseService::open(dir.path());
    ASSERT_FALSE(db->get_history(-1)) << "the fixture must damage the history";
    if (mode != "delete since") {
      auto cleared =
          mode == "clear" ? db->clear_history() : db->transaction<int32_t>([&]() -> DatabaseService::Result<int32_t> {
            QUIRN_TRY(int32_t n, db->clear_history());
            QUIRN_CHECK(db->save_user_profile("", 0));
            return n;
          });
      ASSERT_TRUE(cleared) << cleared.error().display();
      EXPECT_EQ(db->get_history_count().value(), 0);
    } else {
      auto deleted = db->delete_history_since(1000);
      ASSERT_TRUE(deleted) << deleted.error().display();
      auto rest = db->get_history(-1);
      ASSERT_TRUE(rest) << rest.error().display();
      EXPECT_FALSE(rest->empty());  // the readable older entries stay
      for (const auto& r : *rest) EXPECT_LT(r.timestamp, 1000);
    }
    EXPECT_TRUE(log.contains_substring("The history table is damaged"));
    ASSERT_TRUE(db->add_transcription("after", "works", 5000, 1, "transcribe"));

    // The file is whole again: nothing of the damaged table is left.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "quirn.db").c_str(), &raw), SQLITE_OK);
    {
      auto check = SqliteStatement::prepare(raw, "PRAGMA integrity_check");
      ASSERT_TRUE(check && *check->step());
      EXPECT_EQ(*check->text(0), "ok");
    }
    sqlite3_close(raw);
  }
}

TEST(DatabaseOpen, ALinkInPlaceOfTheFileIsNeverFollowed) {
  TempDir dir;
  auto data = dir / "data";
  std::filesystem::create_directory(data);
  // A dangling link would create the history elsewhere.
  std::filesystem::create_symlink(dir / "elsewhere.db", data / "quirn.db");
  auto dangling = DatabaseService::open(data);
  ASSERT_FALSE(dangling);
  EXPECT_THAT(dangling.error().display(), ::testing::HasSubstr("is a symbolic link"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.db"));

  // A link to a file of the user's leaves its mode as it was.
  std::filesystem::remove(data / "quirn.db");
  std::ofstream(dir / "notes.txt") << "mine";
  ::chmod((dir / "notes.txt").c_str(), 0644);
  std::filesystem::create_symlink(dir / "notes.txt", data / "quirn.db");
  EXPECT_FALSE(DatabaseService::open(data));
  EXPECT_EQ(mode_of(dir / "notes.txt"), 0644u);
  EXPECT_EQ(file_bytes(dir / "notes.txt"), "mine");
}

TEST(DatabaseOpen, FoldersAboveTheDataFolderAreCreatedReadableByAll) {
  for (mode_t umask_value : {mode_t(0), mode_t(077)}) {
    TempDir dir;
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
  EXPECT_EQ(*r, (TranscriptionRecord{"abc", "hello", 42, 1500, clock.now_unix_ms(), "prompt_refine"}));
  EXPECT_TRUE(log.contains("Added transcription: abc (mode: prompt_refine)"));
  EXPECT_EQ(db->get_history(50)->front(), *r);

  auto dup = db->add_transcription("abc", "again", 43, 1, "transcribe");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().display(), "Database error: UNIQUE constraint failed: transcriptions.id");
}

TEST_F(DatabaseTest, DeletingHistory) {
  for (int ts : {100, 200, 300, 400}) db->add_transcription("t" + std::to_string(ts), "x", ts, 1, "transcribe");
  log::LogCapture log;
  EXPECT_EQ(*db->delete_history_since(300), 2);
  EXPECT_TRUE(log.contains("Deleted transcriptions since 300 (deleted: 2)"));
  EXPECT_EQ(*db->delete_transcription("t100"), true);
  EXPECT_EQ(*db->delete_transcription("t100"), false);
  EXPECT_TRUE(log.contains("Deleted transcription: t100 (affected: 0)"));
  EXPECT_EQ(*db->clear_history(), 1);
  EXPECT_TRUE(log.contains("Cleared all transcriptions (deleted: 1)"));
}

TEST_F(DatabaseTest, AllTextsSkipEmptyAndUnreadableRows) {
  db->add_transcription("a", "first", 1, 1, "transcribe");
  db->add_transcription("b", "", 2, 1, "transcribe");
  db->add_transcription("c", "third", 3, 1, "transcribe");
  raw_sql(db->path(), "INSERT INTO transcriptions (id, text, timestamp, duration) VALUES ('d', x'00ff', 4, 1)");
  EXPECT_THAT(*db->get_all_transcription_texts(), ElementsAre("first", "third"));
}

TEST_F(DatabaseTest, ListsFailWholeOnAnUnreadableRow) {
  db->add_transcription("a", "fine", 1, 1, "transcribe");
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
    clock.advance(std::chrono::milliseconds(1));
  }
  auto words = [&](int64_t limit) {
    std::vector<std::string> out;
    auto records = db->get_newest_vocabulary(limit, 5).value();
    for (const auto& r : records) out.push_back(r.word);
    return out;
  };
  EXPECT_THAT(words(3), ElementsAre("alpha", "beta", "mid"));
  EXPECT_THAT(words(10), ElementsAre("alpha", "beta", "mid", "zeta"));
  EXPECT_TRUE(words(0).empty());
}

TEST_F(DatabaseTest, IdsAreNeverReused) {
  auto first = db->add_prompt("a", "b", "[]");
  db->delete_prompt(first->id);
  EXPECT_EQ(db->add_prompt("c", "d", "[]")->id, first->id + 1);
}

TEST_F(DatabaseTest, PinnedPromptsComeFirstAndTogglingMovesThem) {
  auto old_pinned = *db->add_prompt("old", "c", "[\"x\"]");
  ASSERT_TRUE(db->toggle_pin_prompt(old_pinned.id));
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
  EXPECT_EQ(*db->update_prompt(999, "t", "c", "[]"), false);
  EXPECT_EQ(*db->update_prompt(fresh.id, "t2", "c2", "[\"y\"]"), true);
}

TEST_F(DatabaseTest, ProfileRowAndCount) {
  EXPECT_EQ(*db->get_user_profile(), std::nullopt);
  EXPECT_EQ(*db->get_profile_transcription_count(), 0);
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
  clock.advance(std::chrono::milliseconds(5));
  auto k = *db->add_shortcut("Alt+Cmd+K", "prompt_refine");
  EXPECT_TRUE(*db->shortcut_exists("F6"));
  EXPECT_FALSE(*db->shortcut_exists("f6"));
  EXPECT_EQ(*db->get_shortcut_count(), 2);
  EXPECT_THAT(*db->get_shortcuts(), ElementsAre(f6, k));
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
  ASSERT_TRUE(db->set_llm_config("provider", "anthropic"));
  EXPECT_EQ(*db->get_llm_config("provider"), "anthropic");
  ASSERT_TRUE(db->delete_llm_config("provider"));
  ASSERT_TRUE(db->delete_llm_config("provider"));
  EXPECT_EQ(*db->get_llm_config("provider"), std::nullopt);
}

TEST_F(DatabaseTest, OutsideTextIsNeverSql) {
  const std::string nasty = "x'); DROP TABLE custom_vocabulary; --";
  ASSERT_TRUE(db->add_vocabulary_word(nasty));
  EXPECT_EQ(db->get_vocabulary()->front().word, nasty);
}

}  // namespace
}  // namespace quirn
