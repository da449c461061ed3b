#include "services/store/database_service.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "core/log.h"
#include "core/paths.h"
#include "core/thread_annotations.h"
#include "core/try.h"
#include "services/store/sqlite_statement.h"
#include "services/store/store_files.h"
#include "services/store/store_salvage.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::database";
constexpr const char* CARRY_OVER_LINE =
    "what can be read is carried into a new file and the damaged one kept beside it";

constexpr const char* SCHEMA_BEFORE_MIGRATIONS[] = {
    "CREATE TABLE IF NOT EXISTS transcriptions ( id TEXT PRIMARY KEY, text TEXT NOT NULL, timestamp INTEGER NOT "
    "NULL, duration INTEGER NOT NULL, created_at INTEGER DEFAULT (strftime('%s', 'now') * 1000) )",
    "CREATE INDEX IF NOT EXISTS idx_transcriptions_timestamp ON transcriptions(timestamp DESC)",
    "CREATE TABLE IF NOT EXISTS shortcuts ( id INTEGER PRIMARY KEY AUTOINCREMENT, shortcut_str TEXT NOT NULL "
    "UNIQUE, mode TEXT NOT NULL DEFAULT 'transcribe', created_at INTEGER DEFAULT (strftime('%s', 'now') * 1000) )",
};

struct ColumnMigration {
  const char* probe;
  const char* alter;
  const char* done;
};

constexpr ColumnMigration MIGRATIONS[] = {
    {"SELECT mode FROM shortcuts LIMIT 0", "ALTER TABLE shortcuts ADD COLUMN mode TEXT NOT NULL DEFAULT 'transcribe'",
     "Migrated shortcuts table: added mode column"},
    {"SELECT mode FROM transcriptions LIMIT 0",
     "ALTER TABLE transcriptions ADD COLUMN mode TEXT NOT NULL DEFAULT 'transcribe'",
     "Migrated transcriptions table: added mode column"},
};

constexpr const char* SCHEMA_AFTER_MIGRATIONS[] = {
    "CREATE TABLE IF NOT EXISTS custom_vocabulary ( id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT NOT NULL "
    "UNIQUE, created_at INTEGER DEFAULT (strftime('%s', 'now') * 1000) )",
    // The speech prompt reads the newest words: without this a dictation with a
    // large vocabulary would sort the whole table first.
    "CREATE INDEX IF NOT EXISTS idx_custom_vocabulary_created_at ON custom_vocabulary(created_at DESC, id DESC)",
    "CREATE TABLE IF NOT EXISTS user_profile ( key TEXT PRIMARY KEY, value TEXT NOT NULL, transcription_count "
    "INTEGER DEFAULT 0, updated_at INTEGER DEFAULT 0 )",
    "CREATE TABLE IF NOT EXISTS llm_config ( key TEXT PRIMARY KEY, value TEXT NOT NULL )",
    "CREATE TABLE IF NOT EXISTS prompt_bank ( id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content "
    "TEXT NOT NULL, tags TEXT NOT NULL DEFAULT '[]', pinned INTEGER NOT NULL DEFAULT 0, created_at INTEGER DEFAULT "
    "(strftime('%s', 'now') * 1000), updated_at INTEGER DEFAULT (strftime('%s', 'now') * 1000) )",
};

std::expected<void, DatabaseError> create_schema(sqlite3* db) {
  for (const char* sql : SCHEMA_BEFORE_MIGRATIONS) QUIRN_CHECK(sqlite_execute(db, sql));
  for (const auto& m : MIGRATIONS) {
    // Preparing the probe fails when the column is missing; the probe never runs.
    if (SqliteStatement::prepare(db, m.probe)) continue;
    QUIRN_CHECK(sqlite_execute(db, m.alter));
    QLOG_INFO(TARGET, "{}", m.done);
  }
  for (const char* sql : SCHEMA_AFTER_MIGRATIONS) QUIRN_CHECK(sqlite_execute(db, sql));
  return {};
}

// The history is private: the file is created 0600 before SQLite opens it
// (SQLite gives its journal the same mode), and an existing one is narrowed,
// never widened: a file the user made read-only stays so. A symbolic link in
// its place is refused: followed, it would put the history elsewhere or
// narrow the mode of a file of the user's. So is anything but a regular file:
// a FIFO would block the open for good, and a folder would lose its x bit.
std::expected<void, DatabaseError> make_private_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK opening a FIFO waits for a writer that never comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0 && errno == ELOOP)
    return std::unexpected(DatabaseError::sqlite(fmt::format("{:?} is a symbolic link", path.string())));
  struct stat st {};
  // A folder or a socket cannot be opened like this: lstat says what it is.
  const bool known = fd >= 0 ? ::fstat(fd, &st) == 0 : ::lstat(path.c_str(), &st) == 0;
  if (fd >= 0) ::close(fd);
  if (known && !S_ISREG(st.st_mode))
    return std::unexpected(
        DatabaseError::sqlite(fmt::format("{:?} is {}, not a database file: move it away and start Quirn again",
                                          path.string(), file_kind(st.st_mode))));
  if (fd >= 0) tighten_mode(path, 0600);
  // SQLite opens the journals without a check of its own.
  if (auto journals = check_journal_kinds(path); !journals)
    return std::unexpected(DatabaseError::sqlite(journals.error()));
  return {};  // an open that failed otherwise is named by SQLite's own open
}

bool is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// What SQLite's quick check (`check`: of the file, or of one table) finds
// wrong in the pages (a torn write, a failing disk), joined; nothing when it
// finds nothing. It reads every page once but compares no index with its
// table, which keeps it to a fraction of the full integrity check.
std::optional<std::string> damage_found(sqlite3* db, const char* check = "PRAGMA quick_check(5)") {
  auto stmt = SqliteStatement::prepare(db, check);
  if (!stmt) return std::nullopt;  // a file that is no database at all fails the schema step
  std::string problems;
  while (true) {
    auto row = stmt->step();
    // A read that fails otherwise (no room for the log's index, a folder that
    // cannot be written) says nothing about the pages: the steps after it
    // report it.
    if (!row && !is_damage(sqlite3_extended_errcode(db))) return std::nullopt;
    if (!row) problems += (problems.empty() ? "" : "; ") + row.error().detail;
    if (!row || !*row) break;
    auto text = stmt->text(0);
    if (text && *text != "ok") problems += (problems.empty() ? "" : "; ") + *text;
  }
  if (problems.empty()) return std::nullopt;
  return problems;
}

// A damaged file is closed without the checkpoint a last connection makes,
// so it is set aside with its log exactly as found.
void close_damaged(sqlite3* damaged) {
  sqlite3_db_config(damaged, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(damaged);
}

// How a connection is opened, and what for.
enum class Opening {
  Checked,   // the store's connection; the pages are checked first
  Plain,     // the store's connection to a file known to be sound
  ReadOnly,  // the store's connection to a damaged file that could not be repaired: nothing is written into it
  Build,     // the new file of a carry-over: no write-ahead log, every commit synced
};

// Opens the connection the store keeps. `exclusive`: the file is locked for
// this process alone while it is open, and the log's index lives in memory.
std::expected<sqlite3*, DatabaseError> connect(const std::filesystem::path& path, bool exclusive,
                                               Opening how = Opening::Plain) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                               SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    auto err = DatabaseError::sqlite(sqlite_message(db, rc));
    sqlite3_close(db);
    return std::unexpected(err);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  if (exclusive) sqlite_execute(db, "PRAGMA locking_mode=EXCLUSIVE");
  if (how == Opening::Build) {
    // A file that is complete once closed, whole on the disk before it takes
    // the store's place: no log beside it that a rename could leave behind.
    sqlite_execute(db, "PRAGMA journal_mode=DELETE");
    sqlite_execute(db, "PRAGMA synchronous=FULL");
    return db;
  }
  // Nothing, not even a changed journal mode, goes into a damaged file.
  if (how == Opening::ReadOnly) {
    sqlite_execute(db, "PRAGMA query_only=ON");
    return db;
  }
  // Write-ahead logging: a dictation's insert must not wait for several
  // fsyncs while the user waits for the paste. NORMAL keeps the file
  // consistent on a crash; at worst the last commits before a power cut are
  // lost, never the file.
  sqlite_execute(db, "PRAGMA journal_mode=WAL");
  sqlite_execute(db, "PRAGMA synchronous=NORMAL");
  return db;
}

// SQLITE_OK when the schema can be read; else the failure's result code,
// but only for failures of the disk (a file that is no database or is
// damaged fails later with its own message).
int read_probe(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_ROW ? SQLITE_OK : sqlite3_extended_errcode(db);
  sqlite3_finalize(stmt);
  int primary = rc & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ? rc : SQLITE_OK;
}

// The damage code when even the schema cannot be read (a damaged first page,
// a file that is no database); SQLITE_OK otherwise.
int schema_damage(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_ROW ? SQLITE_OK : sqlite3_extended_errcode(db);
  sqlite3_finalize(stmt);
  return is_damage(rc) ? rc : SQLITE_OK;
}

struct OpenFailure {
  DatabaseError error;
  bool damaged = false;  // the file cannot be read as a database
};

struct Connection {
  sqlite3* db;
  // What the quick check found wrong; the schema is left as found then.
  std::optional<std::string> damage;
};

// Opens a connection to `path` and, but for a damaged file, brings its
// schema up to date.
std::expected<Connection, OpenFailure> open_connection(const std::filesystem::path& path, Opening how) {
  auto fail = [](DatabaseError error, bool damaged = false) {
    return std::unexpected(OpenFailure{std::move(error), damaged});
  };
  if (auto made = make_private_file(path); !made) return fail(made.error());
  auto db = connect(path, false, how);
  if (!db) return fail(db.error());
  // Shared access keeps its index of the write-ahead log in a file next to
  // the database, which cannot grow on a full disk: then not even a read
  // works. This process alone can keep that index in memory instead, so the
  // history stays readable and writes fail with the store's own error.
  if (int rc = read_probe(*db); rc != SQLITE_OK) {
    QLOG_WARN(TARGET, "Database {:?} cannot be opened for shared use ({}); it is opened for this process alone",
              path.string(), sqlite_message(*db, rc));
    close_damaged(*db);  // whatever the file is, a failed read is no time to fold its log into it
    db = connect(path, true, how);
    if (!db) return fail(db.error());
  }
  if (int rc = schema_damage(*db); rc != SQLITE_OK) {
    auto error = DatabaseError::sqlite(sqlite_message(*db, rc));
    close_damaged(*db);
    return fail(std::move(error), true);
  }
  if (how == Opening::Checked) {
    if (auto damage = damage_found(*db)) return Connection{*db, std::move(damage)};
  }
  if (how == Opening::ReadOnly) return Connection{*db, std::nullopt};
  if (auto schema = create_schema(*db); !schema) {
    if (is_damage(sqlite3_extended_errcode(*db))) {
      close_damaged(*db);
      return fail(schema.error(), true);
    }
    sqlite3_close(*db);
    return fail(schema.error());
  }
  return Connection{*db, std::nullopt};
}

// "281 of 400 history entries", then every other kind of row that was or
// may have been lost. Where pages of a table could not be read by any side,
// how many rows it held is not known: "281 history entries (at least 19
// lost)" counts the rows known by their ids only, "(some may have been
// lost)" says that none is known.
std::string salvage_summary(const std::vector<SalvagedTable>& tables) {
  static const std::pair<const char*, const char*> LABELS[] = {{"transcriptions", "history entries"},
                                                               {"custom_vocabulary", "vocabulary words"},
                                                               {"prompt_bank", "prompts"},
                                                               {"shortcuts", "shortcuts"},
                                                               {"llm_config", "cleanup settings"},
                                                               {"user_profile", "profile rows"}};
  auto figure = [](const SalvagedTable& t) {
    std::string label = t.name;
    for (const auto& [name, text] : LABELS)
      if (t.name == name) label = text;
    if (t.complete) return fmt::format("{} of {} {}", t.kept, t.found, label);
    if (t.kept < t.found) return fmt::format("{} {} (at least {} lost)", t.kept, label, t.found - t.kept);
    return fmt::format("{} {} (some may have been lost)", t.kept, label);
  };
  std::string history = "0 of 0 history entries", lost;
  for (const auto& t : tables) {
    if (t.name == "store_notices") continue;  // the store's own notes for the page, not the person's data
    if (t.name == "transcriptions")
      history = figure(t);
    else if (!t.complete || t.kept < t.found)
      lost += ", " + figure(t);
  }
  return history + lost;
}

// Notices for the person are kept in the store until the page has shown
// them, so a restart before that shows them still. The table exists only
// while a notice waits.
constexpr const char* NOTICE_TABLE =
    "CREATE TABLE IF NOT EXISTS store_notices ( id INTEGER PRIMARY KEY, text TEXT NOT NULL )";

std::expected<void, DatabaseError> save_notice(sqlite3* db, const std::string& text) {
  QUIRN_CHECK(sqlite_execute(db, NOTICE_TABLE));
  QUIRN_TRY(auto insert, SqliteStatement::prepare(db, "INSERT INTO store_notices (text) VALUES (?1)"));
  QUIRN_CHECK(insert.bind(1, text));
  return insert.run();
}

// The notices waiting in the store, oldest first, joined; empty when none.
std::string saved_notices(sqlite3* db) {
  std::string text;
  auto read = SqliteStatement::prepare(db, "SELECT text FROM store_notices ORDER BY id");
  if (!read) return text;  // no notice waits
  // A notice that cannot be read is left for the next start; the rest are shown.
  (void)read->for_each_row([&](const SqliteStatement& row) {
    if (auto notice = row.text(0)) text += (text.empty() ? "" : " ") + *notice;
  });
  return text;
}

// Why nothing can be written into the data folder, when that is so.
std::optional<std::string> unwritable_folder(const std::filesystem::path& folder) {
  if (::access(folder.c_str(), W_OK) == 0) return std::nullopt;
  return fmt::format("the data folder {:?} cannot be written ({})", folder.string(), os_error_text(errno));
}

// The bytes a carry-over of `damaged` may need: a new file as large as the
// damaged one (with what its log holds), and a margin for the journal.
int64_t space_needed(sqlite3* damaged) {
  int64_t figures[2] = {0, 0};
  const char* pragmas[2] = {"PRAGMA page_count", "PRAGMA page_size"};
  for (int i = 0; i < 2; ++i) {
    auto stmt = SqliteStatement::prepare(damaged, pragmas[i]);
    if (stmt && stmt->step().value_or(false)) figures[i] = stmt->integer(0).value_or(0);
  }
  const int64_t size = figures[0] * figures[1];
  return size + size / 10 + (64 << 10);
}

// Free bytes in `folder` for this user; -1 when unknown.
int64_t space_free(const std::filesystem::path& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

std::string megabytes(int64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6); }

// Why a step of a carry-over failed, for a notice that already says it is
// about the database: SQLite's or the system's own words.
std::string failure_words(const DatabaseError& error) {
  return error.kind == DatabaseError::Kind::SqliteError ? error.detail : error.display();
}

// Builds the new file of a carry-over at `fresh` with what `damaged` (when
// there is one) can still give and the notice `word_notice` makes of it,
// whole on the disk when it returns: committed, closed and synced. Returns
// the notice.
std::expected<std::string, std::string> build_new_file(
    sqlite3* damaged, const std::filesystem::path& fresh,
    const std::function<std::string(const std::vector<SalvagedTable>&)>& word_notice) {
  auto target = open_connection(fresh, Opening::Build);
  if (!target) return std::unexpected(failure_words(target.error().error));
  sqlite3* db = target->db;
  auto failed = [&](const DatabaseError& error) {
    sqlite3_close(db);
    return std::unexpected(failure_words(error));
  };
  // The notices not shown yet come along with the rows.
  if (auto made = sqlite_execute(db, NOTICE_TABLE); !made) return failed(made.error());
  std::vector<SalvagedTable> tables;
  if (damaged) {
    auto salvaged = salvage_rows(damaged, db);
    if (!salvaged) return failed(salvaged.error());
    tables = std::move(*salvaged);
  }
  carry_step("rows carried");
  std::string notice = word_notice(tables);
  if (auto saved = save_notice(db, notice); !saved) return failed(saved.error());
  if (int rc = sqlite3_close(db); rc != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(rc)));
  // A journal left beside it would mean a commit that did not finish.
  struct stat st {};
  if (::lstat((fresh.string() + "-journal").c_str(), &st) == 0)
    return std::unexpected(std::string("the new file is incomplete"));
  if (auto synced = sync_file(fresh); !synced) return std::unexpected(os_error_text(synced.error()));
  if (auto synced = sync_folder(fresh.parent_path()); !synced) return std::unexpected(os_error_text(synced.error()));
  return notice;
}

struct CarryFailure {
  std::string why;
  // The renames began: the next start finishes them (finish_carry_over).
  bool renaming = false;
};

// Carries what the damaged file at `path` (open as `damaged`, closed here;
// null when nothing of it can be read) can still give into a new file,
// which takes its place once complete, the damaged file kept whole beside it
// with its journals (store_files.h). Returns the notice for the person,
// which the new file holds too, or why it failed: then the damaged file is
// where it was, and no part of the new one is left, unless the renames had
// begun.
std::expected<std::string, CarryFailure> carry_into_new_file(sqlite3* damaged, const std::filesystem::path& path,
                                                             const std::string& damage, int64_t now_ms) {
  const std::filesystem::path fresh = carry_build_name(path), folder = path.parent_path();
  remove_store_files(fresh);  // an unfinished build: the damaged file is still in place
  const int64_t needed = damaged ? space_needed(damaged) : 0;
  const auto kept = kept_name(path, now_ms);
  std::string summary;
  auto built = build_new_file(damaged, fresh, [&](const std::vector<SalvagedTable>& salvaged) {
    if (!damaged)
      return fmt::format(
          "The history database could not be read ({}). It was kept as {:?} and a new, empty one was started.", damage,
          kept.string());
    summary = salvage_summary(salvaged);
    return fmt::format(
        "The history database was damaged ({}). It was kept as {:?}, and what could still be read was carried into a "
        "new one: {}.",
        sqlite3_errstr(SQLITE_CORRUPT), kept.string(), summary);
  });
  if (damaged) close_damaged(damaged);
  auto failed = [&](std::string why) {
    remove_store_files(fresh);
    const int64_t free = space_free(folder);
    if (auto folder_error = unwritable_folder(folder))
      why = *folder_error;
    else if (free >= 0 && free < needed)
      why = fmt::format("there is not enough free space in {:?}: about {} are needed and {} are free", folder.string(),
                        megabytes(needed), megabytes(free));
    return std::unexpected(CarryFailure{std::move(why)});
  };
  if (!built) return failed(built.error());
  if (auto marked = write_carry_marker(path, kept); !marked) return failed(os_error_text(marked.error()));
  if (auto finished = finish_carry_over(path); !finished) return std::unexpected(CarryFailure{finished.error(), true});
  if (damaged)
    QLOG_WARN(TARGET, "Database file {:?} was damaged ({}); kept as {:?}, readable rows carried over: {}",
              path.string(), damage, kept.string(), summary);
  else
    QLOG_WARN(TARGET, "{}", *built);
  return std::move(*built);
}

// The notice when a damaged file could not be carried over: it is read as
// it is, and nothing is written into it.
std::string unrepaired_notice(const std::filesystem::path& path, const CarryFailure& failure) {
  return fmt::format(
      "The history database is damaged ({}) and could not be repaired: {}. What can still be read is shown, nothing "
      "new is saved into it, and the next start tries again; keep a copy of {:?}.",
      sqlite3_errstr(SQLITE_CORRUPT), failure.why, path.string());
}

template <typename T, typename... Rest>
std::expected<void, DatabaseError> bind_all(SqliteStatement& stmt, int index, const T& first, const Rest&... rest) {
  if constexpr (std::is_integral_v<T>)
    QUIRN_CHECK(stmt.bind(index, static_cast<int64_t>(first)));
  else
    QUIRN_CHECK(stmt.bind(index, std::string_view(first)));
  if constexpr (sizeof...(Rest) > 0) return bind_all(stmt, index + 1, rest...);
  return {};
}

template <typename... Params>
std::expected<SqliteStatement, DatabaseError> prepare_bound(sqlite3* db, const char* sql, const Params&... params) {
  QUIRN_TRY(auto stmt, SqliteStatement::prepare(db, sql));
  if constexpr (sizeof...(Params) > 0) QUIRN_CHECK(bind_all(stmt, 1, params...));
  return stmt;
}

std::expected<TranscriptionRecord, DatabaseError> read_transcription(const SqliteStatement& s) {
  TranscriptionRecord r;
  QUIRN_TRY(r.id, s.text(0));
  QUIRN_TRY(r.text, s.text(1));
  QUIRN_TRY(r.timestamp, s.integer(2));
  QUIRN_TRY(r.duration, s.integer(3));
  QUIRN_TRY(r.created_at, s.integer(4));
  QUIRN_TRY(r.mode, s.text(5));
  return r;
}

std::expected<ShortcutRecord, DatabaseError> read_shortcut(const SqliteStatement& s) {
  ShortcutRecord r;
  QUIRN_TRY(r.id, s.integer(0));
  QUIRN_TRY(r.shortcut_str, s.text(1));
  QUIRN_TRY(r.mode, s.text(2));
  QUIRN_TRY(r.created_at, s.integer(3));
  return r;
}

std::expected<VocabularyRecord, DatabaseError> read_vocabulary(const SqliteStatement& s) {
  VocabularyRecord r;
  QUIRN_TRY(r.id, s.integer(0));
  QUIRN_TRY(r.word, s.text(1));
  QUIRN_TRY(r.created_at, s.integer(2));
  return r;
}

std::expected<PromptRecord, DatabaseError> read_prompt(const SqliteStatement& s) {
  PromptRecord r;
  QUIRN_TRY(r.id, s.integer(0));
  QUIRN_TRY(r.title, s.text(1));
  QUIRN_TRY(r.content, s.text(2));
  QUIRN_TRY(r.tags, s.text(3));
  QUIRN_TRY(int64_t pinned, s.integer(4));
  r.pinned = pinned != 0;
  QUIRN_TRY(r.created_at, s.integer(5));
  QUIRN_TRY(r.updated_at, s.integer(6));
  return r;
}

// Reads every row with `read`; one unreadable row fails the whole list.
template <typename Reader>
auto read_all(SqliteStatement& stmt, Reader read)
    -> std::expected<std::vector<typename std::invoke_result_t<Reader, const SqliteStatement&>::value_type>,
                     DatabaseError> {
  std::vector<typename std::invoke_result_t<Reader, const SqliteStatement&>::value_type> rows;
  while (true) {
    QUIRN_TRY(bool has_row, stmt.step());
    if (!has_row) return rows;
    QUIRN_TRY(auto row, read(stmt));
    rows.push_back(std::move(row));
  }
}

}  // namespace

DatabaseService::Result<std::unique_ptr<DatabaseService>> DatabaseService::open(
    const std::optional<std::filesystem::path>& data_dir, const Clock& clock) {
  if (!data_dir) return std::unexpected(DatabaseError::no_data_dir());
  auto path = *data_dir / "quirn.db";
  if (auto err = create_private_dir(*data_dir)) return std::unexpected(DatabaseError::directory_creation_failed(*err));

  QLOG_INFO(TARGET, "Opening database at {:?}", path.string());
  // A carry-over that a crash cut short is finished before anything opens
  // the file: until then the journals at its names may be the kept copy's.
  auto finished = finish_carry_over(path);
  if (!finished) {
    QLOG_ERROR(TARGET, "An unfinished repair of the database cannot be finished: {}", finished.error());
    return std::unexpected(
        DatabaseError::sqlite("an unfinished repair of the history database cannot be finished: " + finished.error()));
  }
  if (*finished)
    QLOG_WARN(TARGET, "Finished an interrupted repair of the database: the damaged file is kept as {:?}",
              (*finished)->string());
  auto db = open_connection(path, Opening::Checked);
  std::optional<std::string> unsaved;  // a notice the store cannot keep
  bool read_only = false;
  std::string read_only_why;
  if (!db && db.error().damaged) {
    // Nothing can be read from it: the file is kept, whole, for recovery and
    // a new one is started, so dictation keeps working.
    auto started = carry_into_new_file(nullptr, path, db.error().error.detail, clock.now_unix_ms());
    if (!started) {
      QLOG_ERROR(TARGET, "Database {:?} is damaged ({}) and cannot be moved aside: {}", path.string(),
                 db.error().error.detail, started.error().why);
      return std::unexpected(db.error().error);
    }
    db = open_connection(path, Opening::Plain);
  } else if (db && db->damage) {
    // Damage inside: new writes must not go into the damaged file, and the
    // figures must come from one sound file. What can be read is carried into
    // a new one; the damaged file is kept whole beside it.
    auto carried = carry_into_new_file(db->db, path, *db->damage, clock.now_unix_ms());
    if (!carried && carried.error().renaming) {
      QLOG_ERROR(TARGET, "The repair of the damaged database cannot be finished: {}", carried.error().why);
      return std::unexpected(
          DatabaseError::sqlite("the repair of the history database cannot be finished: " + carried.error().why));
    }
    if (!carried) {
      unsaved = unrepaired_notice(path, carried.error());
      QLOG_ERROR(TARGET, "{} ({})", *unsaved, *db->damage);
      read_only = true;
      read_only_why = carried.error().why;
    }
    db = open_connection(path, read_only ? Opening::ReadOnly : Opening::Plain);
  }
  if (!db) {
    if (db.error().damaged) return std::unexpected(db.error().error);
    if (auto folder_error = unwritable_folder(*data_dir)) {
      QLOG_ERROR(TARGET, "Database {:?} cannot be opened ({}): {}", path.string(), db.error().error.detail,
                 *folder_error);
      return std::unexpected(DatabaseError::sqlite(*folder_error));
    }
    return std::unexpected(db.error().error);
  }
  QLOG_INFO(TARGET, "Database schema initialized");
  std::unique_ptr<DatabaseService> service(new DatabaseService(db->db, std::move(path), clock));
  {
    RecursiveMutexLock lock(service->mutex_);
    service->read_only_ = read_only;
    service->read_only_why_ = std::move(read_only_why);
    service->add_notice(saved_notices(db->db));
    if (unsaved) service->add_notice(*unsaved);
  }
  return service;
}

DatabaseService::~DatabaseService() {
  RecursiveMutexLock lock(mutex_);
  if (read_only_)
    close_damaged(db_);
  else
    sqlite3_close(db_);
}

std::optional<std::string> DatabaseService::recovery_notice() {
  RecursiveMutexLock lock(mutex_);
  return notice_;
}

std::optional<std::string> DatabaseService::take_notice() {
  RecursiveMutexLock lock(mutex_);
  if (!read_only_) {
    if (auto dropped = sqlite_execute(db_, "DROP TABLE IF EXISTS store_notices"); !dropped)
      QLOG_WARN(TARGET, "The shown notice stays for the next start: {}", dropped.error().display());
  }
  return notice_;
}

void DatabaseService::set_notice_listener(std::function<void()> listener) {
  RecursiveMutexLock lock(mutex_);
  notice_listener_ = std::move(listener);
}

bool DatabaseService::read_only() {
  RecursiveMutexLock lock(mutex_);
  return read_only_;
}

void DatabaseService::add_notice(const std::string& text) {
  if (text.empty()) return;
  notice_ = notice_ ? *notice_ + " " + text : text;
  if (notice_listener_) notice_listener_();
}

DatabaseService::Result<int64_t> DatabaseService::changes_of(const char* sql, auto&&... params) {
  if (read_only_) return std::unexpected(only_read_error());
  QUIRN_TRY(auto stmt, prepare_bound(db_, sql, params...));
  QUIRN_CHECK(stmt.run());
  return sqlite3_changes64(db_);
}

// ---- history

DatabaseService::Result<TranscriptionRecord> DatabaseService::add_transcription(const std::string& id,
                                                                                const std::string& text,
                                                                                int64_t timestamp, int64_t duration,
                                                                                const std::string& mode) {
  return transaction<TranscriptionRecord>([&]() REQUIRES(mutex_) -> Result<TranscriptionRecord> {
    int64_t now = clock_.now_unix_ms();
    QUIRN_CHECK(
        changes_of("INSERT INTO transcriptions (id, text, timestamp, duration, created_at, mode) VALUES (?1, "
                   "?2, ?3, ?4, ?5, ?6)",
                   id, text, timestamp, duration, now, mode));
    QLOG_INFO(TARGET, "Added transcription: {} (mode: {})", id, mode);
    return TranscriptionRecord{id, text, timestamp, duration, now, mode};
  });
}

DatabaseService::Result<std::vector<TranscriptionRecord>> DatabaseService::get_history(int64_t limit) {
  return transaction<std::vector<TranscriptionRecord>>(
      [&]() REQUIRES(mutex_) -> Result<std::vector<TranscriptionRecord>> {
        QUIRN_TRY(auto stmt, prepare_bound(db_,
                                           "SELECT id, text, timestamp, duration, created_at, COALESCE(mode, "
                                           "'transcribe') FROM transcriptions ORDER BY timestamp DESC LIMIT ?1",
                                           limit));
        return read_all(stmt, read_transcription);
      });
}

DatabaseService::Result<int64_t> DatabaseService::get_history_count() {
  return transaction<int64_t>([&]() REQUIRES(mutex_) -> Result<int64_t> {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT COUNT(*) FROM transcriptions"));
    QUIRN_CHECK(stmt.step());
    return stmt.integer(0);
  });
}

DatabaseService::Result<void> DatabaseService::begin_savepoint() { return sqlite_execute(db_, "SAVEPOINT store_work"); }

DatabaseService::Result<void> DatabaseService::end_savepoint(bool keep, bool outermost) {
  auto roll_back = [&]() REQUIRES(mutex_) {
    if (sqlite3_get_autocommit(db_)) return;  // SQLite already rolled it back
    // A whole rollback also clears what a write that met damage left behind,
    // so the next transaction can write again. A failed rollback leaves
    // SQLite to roll the transaction back itself.
    if (outermost) {
      sqlite_execute(db_, "ROLLBACK");
      return;
    }
    sqlite_execute(db_, "ROLLBACK TO store_work");
    sqlite_execute(db_, "RELEASE store_work");
  };
  if (!keep) {
    roll_back();
    return {};
  }
  if (auto released = sqlite_execute(db_, "RELEASE store_work"); !released) {
    note_damage();
    roll_back();
    return released;
  }
  return {};
}

void DatabaseService::note_damage() {
  if (is_damage(sqlite3_extended_errcode(db_)) && !damage_met_) damage_met_ = sqlite3_errmsg(db_);
}

std::expected<void, DatabaseError> DatabaseService::repair_after_damage(const std::string& detail) {
  // A damaged file that could not be repaired is read as it is: a read that
  // meets its damage fails rather than give part of an answer.
  if (read_only_) return std::unexpected(DatabaseError::sqlite(detail));
  QLOG_WARN(TARGET, "The history database is damaged ({}); {}", detail, CARRY_OVER_LINE);
  if (auto carried = carry_over(detail); !carried) return std::unexpected(DatabaseError::sqlite(carried.error()));
  return {};
}

std::expected<void, std::string> DatabaseService::carry_over(const std::string& damage) {
  // The same carry-over as at start: the connection to the damaged file
  // closes (without folding its log into it) before its files are renamed.
  sqlite3* damaged = std::exchange(db_, nullptr);
  std::string cause = damage;
  // A file whose schema cannot be read gives nothing (a salvage would find
  // no table in it): it is kept whole and a new, empty store is started, as
  // at a start, and the notice names SQLite's own words for it.
  if (int rc = schema_damage(damaged); rc != SQLITE_OK) {
    cause = sqlite_message(damaged, rc);
    close_damaged(damaged);
    damaged = nullptr;
  }
  auto carried = carry_into_new_file(damaged, path_, cause, clock_.now_unix_ms());
  std::string notice;
  if (!carried) {
    notice = unrepaired_notice(path_, carried.error());
    read_only_why_ = carried.error().why;
    QLOG_ERROR(TARGET, "{} ({})", notice, cause);
  }
  read_only_ = !carried;
  auto reopened = open_connection(path_, carried ? Opening::Plain : Opening::ReadOnly);
  if (reopened) {
    db_ = reopened->db;
  } else {
    // Nothing at the store's name can be opened now (a repair a rename cut
    // short is finished by the next start): the calls fail until then.
    QLOG_ERROR(TARGET, "The database cannot be opened again after its repair: {}", reopened.error().error.display());
    sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    read_only_ = true;
    read_only_why_ = "it cannot be opened again (" + reopened.error().error.detail + ")";
    if (carried) notice = "The history database was damaged and cannot be opened again: start Quirn again.";
  }
  add_notice(carried && reopened ? *carried : notice);
  if (!read_only_) return {};
  return std::unexpected(notice);
}

DatabaseError DatabaseService::only_read_error() const {
  std::string why = read_only_why_.empty() ? "it could not be repaired" : read_only_why_;
  return DatabaseError::sqlite(
      fmt::format("the history database is damaged and is only read until it is repaired, so nothing new is saved: "
                  "{}. Once that is fixed, start Quirn again to repair it.",
                  why));
}

DatabaseService::Result<bool> DatabaseService::delete_transcription(const std::string& id) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM transcriptions WHERE id = ?1", id));
    QLOG_INFO(TARGET, "Deleted transcription: {} (affected: {})", id, n);
    return n > 0;
  });
}

DatabaseService::Result<int32_t> DatabaseService::delete_history_since(int64_t since_timestamp) {
  return transaction<int32_t>([&]() REQUIRES(mutex_) -> Result<int32_t> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM transcriptions WHERE timestamp >= ?1", since_timestamp));
    QLOG_INFO(TARGET, "Deleted transcriptions since {} (deleted: {})", since_timestamp, n);
    return static_cast<int32_t>(n);
  });
}

DatabaseService::Result<int32_t> DatabaseService::clear_history() {
  return transaction<int32_t>([&]() REQUIRES(mutex_) -> Result<int32_t> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM transcriptions"));
    QLOG_INFO(TARGET, "Cleared all transcriptions (deleted: {})", n);
    return static_cast<int32_t>(n);
  });
}

DatabaseService::Result<std::vector<std::string>> DatabaseService::get_all_transcription_texts() {
  return transaction<std::vector<std::string>>([&]() REQUIRES(mutex_) -> Result<std::vector<std::string>> {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT text FROM transcriptions ORDER BY timestamp ASC"));
    std::vector<std::string> texts;
    QUIRN_CHECK(stmt.for_each_row([&](const SqliteStatement& row) {
      if (auto text = row.text(0); text && !text->empty()) texts.push_back(std::move(*text));
    }));
    return texts;
  });
}

// ---- shortcuts

DatabaseService::Result<ShortcutRecord> DatabaseService::add_shortcut(const std::string& shortcut_str,
                                                                      const std::string& mode) {
  return transaction<ShortcutRecord>([&]() REQUIRES(mutex_) -> Result<ShortcutRecord> {
    int64_t now = clock_.now_unix_ms();
    QUIRN_CHECK(changes_of("INSERT INTO shortcuts (shortcut_str, mode, created_at) VALUES (?1, ?2, ?3)", shortcut_str,
                           mode, now));
    int64_t id = sqlite3_last_insert_rowid(db_);
    QLOG_INFO(TARGET, "Added shortcut: {} mode={} (id: {})", shortcut_str, mode, id);
    return ShortcutRecord{id, shortcut_str, mode, now};
  });
}

DatabaseService::Result<std::vector<ShortcutRecord>> DatabaseService::get_shortcuts() {
  return transaction<std::vector<ShortcutRecord>>([&]() REQUIRES(mutex_) -> Result<std::vector<ShortcutRecord>> {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(
                             db_, "SELECT id, shortcut_str, mode, created_at FROM shortcuts ORDER BY created_at ASC"));
    return read_all(stmt, read_shortcut);
  });
}

DatabaseService::Result<bool> DatabaseService::update_shortcut(int64_t id, const std::string& shortcut_str,
                                                               const std::string& mode) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(int64_t n,
              changes_of("UPDATE shortcuts SET shortcut_str = ?1, mode = ?2 WHERE id = ?3", shortcut_str, mode, id));
    QLOG_INFO(TARGET, "Updated shortcut id: {} to '{}' mode={} (affected: {})", id, shortcut_str, mode, n);
    return n > 0;
  });
}

DatabaseService::Result<bool> DatabaseService::remove_shortcut(int64_t id) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM shortcuts WHERE id = ?1", id));
    QLOG_INFO(TARGET, "Removed shortcut id: {} (affected: {})", id, n);
    return n > 0;
  });
}

DatabaseService::Result<bool> DatabaseService::shortcut_exists(const std::string& shortcut_str) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(auto stmt, prepare_bound(db_, "SELECT COUNT(*) FROM shortcuts WHERE shortcut_str = ?1", shortcut_str));
    QUIRN_CHECK(stmt.step());
    QUIRN_TRY(int64_t count, stmt.integer(0));
    return count > 0;
  });
}

DatabaseService::Result<int32_t> DatabaseService::get_shortcut_count() {
  return transaction<int32_t>([&]() REQUIRES(mutex_) -> Result<int32_t> {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT COUNT(*) FROM shortcuts"));
    QUIRN_CHECK(stmt.step());
    QUIRN_TRY(int64_t count, stmt.integer(0));
    return static_cast<int32_t>(count);
  });
}

// ---- vocabulary

DatabaseService::Result<VocabularyRecord> DatabaseService::add_vocabulary_word(const std::string& word) {
  return transaction<VocabularyRecord>([&]() REQUIRES(mutex_) -> Result<VocabularyRecord> {
    int64_t now = clock_.now_unix_ms();
    QUIRN_CHECK(changes_of("INSERT INTO custom_vocabulary (word, created_at) VALUES (?1, ?2)", word, now));
    int64_t id = sqlite3_last_insert_rowid(db_);
    QLOG_INFO(TARGET, "Added vocabulary word: {} (id: {})", word, id);
    return VocabularyRecord{id, word, now};
  });
}

DatabaseService::Result<std::vector<VocabularyRecord>> DatabaseService::get_vocabulary() {
  return transaction<std::vector<VocabularyRecord>>([&]() REQUIRES(mutex_) -> Result<std::vector<VocabularyRecord>> {
    QUIRN_TRY(auto stmt,
              SqliteStatement::prepare(db_, "SELECT id, word, created_at FROM custom_vocabulary ORDER BY word ASC"));
    return read_all(stmt, read_vocabulary);
  });
}

DatabaseService::Result<std::vector<VocabularyRecord>> DatabaseService::get_newest_vocabulary(int64_t limit,
                                                                                              int64_t max_word_bytes) {
  return transaction<std::vector<VocabularyRecord>>([&]() REQUIRES(mutex_) -> Result<std::vector<VocabularyRecord>> {
    QUIRN_TRY(auto stmt, prepare_bound(db_,
                                       "SELECT id, word, created_at FROM (SELECT id, word, created_at FROM "
                                       "custom_vocabulary WHERE length(CAST(word AS BLOB)) <= ?2 ORDER BY created_at "
                                       "DESC, id DESC LIMIT ?1) ORDER BY word ASC",
                                       limit, max_word_bytes));
    return read_all(stmt, read_vocabulary);
  });
}

DatabaseService::Result<bool> DatabaseService::remove_vocabulary_word(int64_t id) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM custom_vocabulary WHERE id = ?1", id));
    QLOG_INFO(TARGET, "Removed vocabulary word id: {} (affected: {})", id, n);
    return n > 0;
  });
}

DatabaseService::Result<int32_t> DatabaseService::clear_vocabulary() {
  return transaction<int32_t>([&]() REQUIRES(mutex_) -> Result<int32_t> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM custom_vocabulary"));
    QLOG_INFO(TARGET, "Cleared all vocabulary (deleted: {})", n);
    return static_cast<int32_t>(n);
  });
}

// ---- prompt bank

DatabaseService::Result<PromptRecord> DatabaseService::add_prompt(const std::string& title, const std::string& content,
                                                                  const std::string& tags) {
  return transaction<PromptRecord>([&]() REQUIRES(mutex_) -> Result<PromptRecord> {
    int64_t now = clock_.now_unix_ms();
    QUIRN_CHECK(
        changes_of("INSERT INTO prompt_bank (title, content, tags, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                   title, content, tags, now, now));
    int64_t id = sqlite3_last_insert_rowid(db_);
    QLOG_INFO(TARGET, "Added prompt: {} (id: {})", title, id);
    return PromptRecord{id, title, content, tags, false, now, now};
  });
}

DatabaseService::Result<std::vector<PromptRecord>> DatabaseService::get_prompts() {
  return transaction<std::vector<PromptRecord>>([&]() REQUIRES(mutex_) -> Result<std::vector<PromptRecord>> {
    QUIRN_TRY(auto stmt,
              SqliteStatement::prepare(db_,
                                       "SELECT id, title, content, tags, pinned, created_at, updated_at FROM "
                                       "prompt_bank ORDER BY pinned DESC, updated_at DESC"));
    return read_all(stmt, read_prompt);
  });
}

DatabaseService::Result<bool> DatabaseService::update_prompt(int64_t id, const std::string& title,
                                                             const std::string& content, const std::string& tags) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(int64_t n, changes_of("UPDATE prompt_bank SET title = ?1, content = ?2, tags = ?3, updated_at = ?4 "
                                    "WHERE id = ?5",
                                    title, content, tags, clock_.now_unix_ms(), id));
    QLOG_INFO(TARGET, "Updated prompt id: {} (affected: {})", id, n);
    return n > 0;
  });
}

DatabaseService::Result<bool> DatabaseService::delete_prompt(int64_t id) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_TRY(int64_t n, changes_of("DELETE FROM prompt_bank WHERE id = ?1", id));
    QLOG_INFO(TARGET, "Deleted prompt id: {} (affected: {})", id, n);
    return n > 0;
  });
}

DatabaseService::Result<bool> DatabaseService::toggle_pin_prompt(int64_t id) {
  return transaction<bool>([&]() REQUIRES(mutex_) -> Result<bool> {
    QUIRN_CHECK(changes_of(
        "UPDATE prompt_bank SET pinned = 1 - pinned, updated_at = strftime('%s', 'now') * 1000 WHERE id = ?1", id));
    QUIRN_TRY(auto stmt, prepare_bound(db_, "SELECT pinned FROM prompt_bank WHERE id = ?1", id));
    QUIRN_TRY(bool has_row, stmt.step());
    if (!has_row) return std::unexpected(DatabaseError::sqlite("Query returned no rows"));
    QUIRN_TRY(int64_t pinned, stmt.integer(0));
    QLOG_INFO(TARGET, "Toggled pin for prompt id: {} (now: {})", id, pinned != 0);
    return pinned != 0;
  });
}

// ---- profile

DatabaseService::Result<std::optional<std::string>> DatabaseService::get_user_profile() {
  return transaction<std::optional<std::string>>([&]() REQUIRES(mutex_) -> Result<std::optional<std::string>> {
    QUIRN_TRY(auto stmt, SqliteStatement::prepare(db_, "SELECT value FROM user_profile WHERE key = 'profile_text'"));
    QUIRN_TRY(bool has_row, stmt.step());
    if (!has_row) return std::nullopt;
    QUIRN_TRY(auto text, stmt.text(0));
    if (text.empty()) return std::nullopt;
    return text;
  });
}

DatabaseService::Result<void> DatabaseService::save_user_profile(const std::string& text, int64_t transcription_count) {
  return transaction<void>([&]() REQUIRES(mutex_) -> Result<void> {
    QUIRN_CHECK(
        changes_of("INSERT INTO user_profile (key, value, transcription_count, updated_at) VALUES "
                   "('profile_text', ?1, ?2, ?3) ON CONFLICT(key) DO UPDATE SET value = ?1, "
                   "transcription_count = ?2, updated_at = ?3",
                   text, transcription_count, clock_.now_unix_ms()));
    QLOG_INFO(TARGET, "Saved user profile ({} chars, {} transcriptions)", text.size(), transcription_count);
    return {};
  });
}

DatabaseService::Result<int64_t> DatabaseService::get_profile_transcription_count() {
  return transaction<int64_t>([&]() REQUIRES(mutex_) -> Result<int64_t> {
    QUIRN_TRY(auto stmt,
              SqliteStatement::prepare(db_, "SELECT transcription_count FROM user_profile WHERE key = 'profile_text'"));
    QUIRN_TRY(bool has_row, stmt.step());
    if (!has_row) return 0;
    return stmt.integer(0);
  });
}

// ---- provider settings

DatabaseService::Result<std::optional<std::string>> DatabaseService::get_llm_config(const std::string& key) {
  return transaction<std::optional<std::string>>([&]() REQUIRES(mutex_) -> Result<std::optional<std::string>> {
    QUIRN_TRY(auto stmt, prepare_bound(db_, "SELECT value FROM llm_config WHERE key = ?1", key));
    QUIRN_TRY(bool has_row, stmt.step());
    if (!has_row) return std::nullopt;
    QUIRN_TRY(auto value, stmt.text(0));
    return value;
  });
}

DatabaseService::Result<void> DatabaseService::set_llm_config(const std::string& key, const std::string& value) {
  return transaction<void>([&]() REQUIRES(mutex_) -> Result<void> {
    QUIRN_CHECK(
        changes_of("INSERT INTO llm_config (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2", key,
                   value));
    return {};
  });
}

DatabaseService::Result<void> DatabaseService::delete_llm_config(const std::string& key) {
  return transaction<void>([&]() REQUIRES(mutex_) -> Result<void> {
    QUIRN_CHECK(changes_of("DELETE FROM llm_config WHERE key = ?1", key));
    return {};
  });
}

DatabaseService::Result<UsageStats> DatabaseService::get_usage_stats() {
  return transaction<UsageStats>([&]() REQUIRES(mutex_) -> Result<UsageStats> { return compute_usage_stats(); });
}

}  // namespace quirn
