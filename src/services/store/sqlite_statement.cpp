/*
 * Wraps the SQLite C API so that each failure comes back as a DatabaseError carrying SQLite's
 * message. A statement is prepared, bound, stepped and then read by column; reset() allows another
 * round. The object owns its statement handle but only borrows the connection, which must outlive
 * it.
 */
#include "services/store/sqlite_statement.h"

#include <fmt/format.h>

namespace quirn {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

std::string sqlite_message(sqlite3* db, int code) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg && *msg ? msg : sqlite3_errstr(code);
}

std::expected<SqliteStatement, DatabaseError> SqliteStatement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so `sql` needs no terminating NUL. The null tail pointer means text
  // after the first statement is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // A failed prepare leaves `stmt` null, and finalizing null does nothing, so the connection's
    // message is still that of the prepare.
    sqlite3_finalize(stmt);
    return std::unexpected(DatabaseError::sqlite(sqlite_message(db, rc)));
  }
  return SqliteStatement(db, stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  // Without this, both destructors would finalize the same handle.
  other.stmt_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

DatabaseError SqliteStatement::last_error() const {
  return DatabaseError::sqlite(sqlite_message(db_, sqlite3_extended_errcode(db_)));
}

// Columns count from 0, unlike parameters: a NULL in column 1 named "text" gives "Invalid column
// type Null at index: 1, name: text (expected Text)".
DatabaseError SqliteStatement::type_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return DatabaseError::sqlite(fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                                           type_name(sqlite3_column_type(stmt_, column)), column, name ? name : "?",
                                           wanted));
}

std::expected<void, DatabaseError> SqliteStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may go away before the step.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    return std::unexpected(last_error());
  return {};
}

std::expected<void, DatabaseError> SqliteStatement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

std::expected<void, DatabaseError> SqliteStatement::bind(int index, const sqlite3_value* value) {
  if (sqlite3_bind_value(stmt_, index, value) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

// The result is dropped because it only repeats the failure of the last step, which step() already
// returned.
void SqliteStatement::reset() { sqlite3_reset(stmt_); }

std::expected<bool, DatabaseError> SqliteStatement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(DatabaseError::sqlite(sqlite_message(db_, rc)));
}

std::expected<void, DatabaseError> SqliteStatement::run() {
  // Steps once; a row, if one comes, counts as success and is not read.
  auto r = step();
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<std::string, DatabaseError> SqliteStatement::text(int column) const {
  // The type is checked before the value is fetched, since sqlite3_column_text would convert other
  // types.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(type_error(column, "Text"));
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Taking the byte count keeps text after an embedded NUL.
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::expected<int64_t, DatabaseError> SqliteStatement::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(type_error(column, "Integer"));
  return sqlite3_column_int64(stmt_, column);
}

std::expected<void, DatabaseError> sqlite_execute(sqlite3* db, std::string_view sql) {
  auto stmt = SqliteStatement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->run();
}

}  // namespace quirn
