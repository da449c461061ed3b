// A prepared SQLite statement with strict column reads.
//
// Reads are typed: a text column accepts only a TEXT value and an integer
// column only an INTEGER value, so a NULL or a real number written by other
// means is an error rather than a silently converted value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "services/store/database_error.h"

namespace quirn {

class SqliteStatement {
 public:
  static std::expected<SqliteStatement, DatabaseError> prepare(sqlite3* db, std::string_view sql);

  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  ~SqliteStatement();

  // Parameters are numbered from 1 (?1).
  std::expected<void, DatabaseError> bind(int index, std::string_view text);
  std::expected<void, DatabaseError> bind(int index, int64_t value);
  // Binds a value of another statement's row as it is, of whatever type.
  std::expected<void, DatabaseError> bind(int index, const sqlite3_value* value);
  // Makes the statement ready to run again; the bindings are kept.
  void reset();

  // true: a row is ready; false: done.
  std::expected<bool, DatabaseError> step();
  // Runs a statement that returns no rows.
  std::expected<void, DatabaseError> run();

  // Calls `row(*this)` for each row. A failed step (a damaged page met
  // midway) ends the walk with its error: what was read so far is part of
  // the answer only, and a caller that wants it must say so by ignoring the
  // error.
  template <typename F>
  std::expected<void, DatabaseError> for_each_row(F&& row) {
    while (true) {
      auto has_row = step();
      if (!has_row) return std::unexpected(has_row.error());
      if (!*has_row) return {};
      row(*this);
    }
  }

  std::expected<std::string, DatabaseError> text(int column) const;
  std::expected<int64_t, DatabaseError> integer(int column) const;
  // The column's value as SQLite holds it (valid until the next step).
  const sqlite3_value* value(int column) const { return sqlite3_column_value(stmt_, column); }

 private:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DatabaseError last_error() const;
  DatabaseError type_error(int column, const char* wanted) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Runs one statement without parameters.
std::expected<void, DatabaseError> sqlite_execute(sqlite3* db, std::string_view sql);

// SQLite's message for the connection's last error, or the result code's
// description when it has none.
std::string sqlite_message(sqlite3* db, int code);

}  // namespace quirn
