// Makes one kind of write to a table of a store file fail from now on, with
// the SQLite message "disk full", through a trigger added by a second
// connection. Reads keep working.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace quirn::testing {

// `operation`: "INSERT", "UPDATE" or "DELETE".
inline void fail_store_writes(const std::filesystem::path& db_file, const std::string& table,
                              const std::string& operation) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db_file.c_str(), &raw), SQLITE_OK);
  std::string sql = "CREATE TRIGGER fail_" + table + "_" + operation + " BEFORE " + operation + " ON " + table +
                    " BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// Runs `sql` on a store file through a second connection (to fill or break it).
inline void run_store_sql(const std::filesystem::path& db_file, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db_file.c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(raw);
}

}  // namespace quirn::testing
