// Store benchmark: 100,000 history rows. Reports the median latency of
// reading the 50 newest entries, of one insert and of the usage statistics,
// each beside a reference that runs the same SQL straight through SQLite's C
// API on the same file in the same run (so the ratio shows our own cost);
// and of opening the store as a start does, beside an open that reads only
// the schema (so the ratio shows what the start's check of every page costs,
// with the file in the page cache as on a warm start).
//
//   store_bench [rows]        (default 100000)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "services/store/database_service.h"

using Clock = std::chrono::steady_clock;

namespace {

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void must(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void seed(const std::filesystem::path& file, int rows) {
  sqlite3* db = nullptr;
  must(sqlite3_open(file.c_str(), &db), db);
  must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* stmt = nullptr;
  must(sqlite3_prepare_v2(db,
                          "INSERT INTO transcriptions (id, text, timestamp, duration, created_at, mode) VALUES (?1, "
                          "?2, ?3, ?4, ?5, ?6)",
                          -1, &stmt, nullptr),
       db);
  std::mt19937 rng(7);
  const char* words[] = {"the", "meeting", "notes", "send", "draft", "tomorrow", "quickly", "project", "review", "ok"};
  int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (int i = 0; i < rows; ++i) {
    std::string text;
    int n = 5 + static_cast<int>(rng() % 30);
    for (int w = 0; w < n; ++w) text += std::string(w ? " " : "") + words[rng() % 10];
    std::string id = "seed-" + std::to_string(i);
    int64_t ts = now - static_cast<int64_t>(rng() % (400ull * 86'400'000ull));
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, ts);
    sqlite3_bind_int64(stmt, 4, 1000 + rng() % 20000);
    sqlite3_bind_int64(stmt, 5, ts);
    sqlite3_bind_text(stmt, 6, i % 5 ? "transcribe" : "prompt_refine", -1, SQLITE_STATIC);
    must(sqlite3_step(stmt), db);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// Steps a statement to the end, reading every column as the service does.
void raw_query(sqlite3* db, const char* sql, int64_t param = INT64_MIN) {
  sqlite3_stmt* stmt = nullptr;
  must(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db);
  if (param != INT64_MIN) sqlite3_bind_int64(stmt, 1, param);
  volatile size_t sink = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) sink = sink + sqlite3_column_bytes(stmt, c);
  sqlite3_finalize(stmt);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100'000;
  std::string pattern = (std::filesystem::temp_directory_path() / "quirn-bench-XXXXXX").string();
  std::filesystem::path dir = mkdtemp(pattern.data());

  { auto created = quirn::DatabaseService::open(dir); }
  seed(dir / "quirn.db", rows);
  auto db = std::move(*quirn::DatabaseService::open(dir));
  sqlite3* raw = nullptr;
  sqlite3_open((dir / "quirn.db").c_str(), &raw);
  sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);  // as the service's connection

  double read = median_ms(201, [&] { db->get_history(50); });
  double read_ref = median_ms(201, [&] {
    raw_query(raw,
              "SELECT id, text, timestamp, duration, created_at, COALESCE(mode, 'transcribe') FROM transcriptions "
              "ORDER BY timestamp DESC LIMIT ?1",
              50);
  });

  int counter = 0;
  double insert = median_ms(201, [&] {
    db->add_transcription("bench-" + std::to_string(counter++), "a short dictation to insert", 1, 1000, "transcribe");
  });
  double insert_ref = median_ms(201, [&] {
    std::string sql = "INSERT INTO transcriptions (id, text, timestamp, duration, created_at, mode) VALUES ('ref-" +
                      std::to_string(counter++) + "', 'a short dictation to insert', 1, 1000, 1, 'transcribe')";
    sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
  });

  double stats = median_ms(15, [&] { db->get_usage_stats(); });
  // The reference runs only the statistics' SQL; the service adds word
  // counting, streaks and JSON tag parsing on top.
  double stats_ref = median_ms(15, [&] {
    raw_query(raw, "SELECT COUNT(*) FROM transcriptions");
    raw_query(raw, "SELECT text, duration, timestamp FROM transcriptions");
    raw_query(raw,
              "SELECT strftime('%w', timestamp/1000, 'unixepoch', 'localtime') as dow, COUNT(*) as cnt FROM "
              "transcriptions GROUP BY dow ORDER BY cnt DESC LIMIT 1");
    raw_query(raw,
              "SELECT strftime('%H', timestamp/1000, 'unixepoch', 'localtime') as hr, COUNT(*) as cnt FROM "
              "transcriptions GROUP BY hr ORDER BY cnt DESC LIMIT 1");
    raw_query(raw,
              "SELECT DISTINCT strftime('%Y-%m-%d', timestamp/1000, 'unixepoch', 'localtime') as day FROM "
              "transcriptions ORDER BY day DESC");
    raw_query(raw,
              "SELECT strftime('%Y-%m-%d', timestamp/1000, 'unixepoch', 'localtime') as day, COUNT(*) as cnt FROM "
              "transcriptions WHERE timestamp >= ?1 GROUP BY day ORDER BY day ASC",
              0);
  });

  double open = median_ms(15, [&] { quirn::DatabaseService::open(dir); });
  double open_ref = median_ms(15, [&] {
    sqlite3* fresh = nullptr;
    sqlite3_open((dir / "quirn.db").c_str(), &fresh);
    raw_query(fresh, "SELECT count(*) FROM sqlite_master");
    sqlite3_close(fresh);
  });

  std::printf("store_bench: %d history rows\n", rows);
  std::printf("%-22s %10s %14s %8s %10s\n", "operation", "median ms", "reference ms", "ratio", "target");
  std::printf("%-22s %10.3f %14.3f %8.2f %10s\n", "read 50 newest", read, read_ref, read / read_ref, "< 1 ms");
  std::printf("%-22s %10.3f %14.3f %8.2f %10s\n", "insert one", insert, insert_ref, insert / insert_ref, "< 1 ms");
  std::printf("%-22s %10.3f %14.3f %8.2f %10s\n", "get_usage_stats", stats, stats_ref, stats / stats_ref, "< 100 ms");
  std::printf("%-22s %10.3f %14.3f %8.2f %10s\n", "open at start", open, open_ref, open / open_ref, "< 100 ms");

  sqlite3_close(raw);
  db.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
