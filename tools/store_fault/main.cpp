// Breaks a table of a store file under a running Quirn, for the web UI's
// browser tests against the real backend, as a failing disk would: the
// store's log is folded into the file, the table's root page is overwritten
// with 0xff bytes, and a change beside it through this second connection makes
// the running store read the file again.
//
//   quirn-store-fault QUIRN_DB TABLE
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs `sql`; its first row's first column, or -1 (and a message) on failure.
int64_t run(sqlite3* db, const char* sql, const std::string& bound = "") {
  sqlite3_stmt* stmt = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    if (!bound.empty()) sqlite3_bind_text(stmt, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    if (rc == SQLITE_DONE) value = 0;
  }
  if (value < 0) std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s QUIRN_DB TABLE\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1], table = argv[2];
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  // wal_checkpoint's first column is 1 when a reader kept it from finishing.
  const int64_t busy = run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  const int64_t root = run(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", table);
  const int64_t page_size = run(db, "PRAGMA page_size");
  sqlite3_close(db);
  if (busy != 0 || root <= 0 || page_size <= 0) {
    std::fprintf(stderr, "cannot break %s in %s\n", table.c_str(), file.c_str());
    return 1;
  }

  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp((root - 1) * page_size);
  const std::string junk(static_cast<size_t>(page_size), '\xff');
  out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write page %lld of %s\n", static_cast<long long>(root), file.c_str());
    return 1;
  }

  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 5000);
  const int64_t changed = run(db, "PRAGMA user_version = 1");
  sqlite3_close(db);
  return changed == 0 ? 0 : 1;
}
