// Makes one kind of write to a table of a store file fail from now on, with
// the SQLite message "disk full", through a trigger added by a second
// connection. Reads keep working.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The numbers of `table`'s b-tree pages of `type` ("leaf", "internal"), in
// file order, as SQLite's dbstat table gives them.
inline std::vector<int64_t> store_pages(const std::filesystem::path& db_file, const std::string& table,
                                        const std::string& type) {
  std::vector<int64_t> pages;
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(db_file.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(raw, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY pageno", -1,
                               &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, type.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return pages;
}

// Every page of the b-tree `name` (a table or an index): its leaves and
// interior pages.
inline std::vector<int64_t> all_store_pages(const std::filesystem::path& db_file, const std::string& name) {
  auto pages = store_pages(db_file, name, "internal");
  for (int64_t page : store_pages(db_file, name, "leaf")) pages.push_back(page);
  return pages;
}

// The root page of the b-tree `name`, as the schema names it (no dbstat needed).
inline int64_t store_root_page(const std::filesystem::path& db_file, const std::string& name) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(db_file.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const int64_t page = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  EXPECT_GT(page, 0) << name;
  return page;
}

// Overwrites page `page` (numbered from 1) of a store file with 0xff bytes,
// as a failing disk would. The file keeps opening while the page is not the
// schema's.
inline void break_store_page(const std::filesystem::path& db_file, int64_t page, int64_t page_size = 4096) {
  std::fstream file(db_file, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page - 1) * page_size);
  const std::string junk(static_cast<size_t>(page_size), '\xff');
  file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  ASSERT_TRUE(file.good());
}

// Breaks `pages` of a store file that a running store has open, so that it
// meets them: a write of another connection, opened before, makes the store
// read its pages from the disk again. That write (a shortcut added and taken
// away again) leaves the first page as the disk has it.
inline void break_under_running_store(const std::filesystem::path& db_file, const std::vector<int64_t>& pages) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int64_t page : pages) break_store_page(db_file, page);
  const char* write =
      "BEGIN; INSERT INTO shortcuts (shortcut_str) VALUES ('another connection'); DELETE FROM shortcuts WHERE "
      "shortcut_str = 'another connection'; COMMIT";
  EXPECT_EQ(sqlite3_exec(other, write, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
}

}  // namespace quirn::testing
