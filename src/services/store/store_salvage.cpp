#include "services/store/store_salvage.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/try.h"
#include "services/store/sqlite_statement.h"

namespace quirn {
namespace {

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Every name the single-column query `sql` (?1 = `arg`, when given) returns;
// nothing on failure.
std::vector<std::string> names(sqlite3* db, const char* sql, const std::optional<std::string>& arg = std::nullopt) {
  std::vector<std::string> out;
  auto stmt = SqliteStatement::prepare(db, sql);
  if (!stmt || (arg && !stmt->bind(1, *arg))) return out;
  (void)stmt->for_each_row([&](const SqliteStatement& row) {
    if (auto name = row.text(0)) out.push_back(std::move(*name));
  });
  return out;
}

struct Column {
  std::string name;
  int type;  // SQLITE_INTEGER or SQLITE_TEXT as declared; 0: any
};

std::vector<Column> columns_of(sqlite3* db, const std::string& table) {
  std::vector<Column> out;
  auto stmt = SqliteStatement::prepare(db, "SELECT name, upper(type) FROM pragma_table_info(?1)");
  if (!stmt || !stmt->bind(1, table)) return out;
  (void)stmt->for_each_row([&](const SqliteStatement& row) {
    auto name = row.text(0);
    auto type = row.text(1);
    if (!name) return;
    const int declared = !type ? 0 : *type == "INTEGER" ? SQLITE_INTEGER : *type == "TEXT" ? SQLITE_TEXT : 0;
    out.push_back({std::move(*name), declared});
  });
  return out;
}

// Adds the rowids that `sql` returns until it ends or meets damage; true
// when it ran to its end.
bool collect_rowids(sqlite3* db, const std::string& sql, std::set<int64_t>& rowids) {
  auto stmt = SqliteStatement::prepare(db, sql);
  if (!stmt) return false;
  return stmt
      ->for_each_row([&](const SqliteStatement& row) {
        if (auto id = row.integer(0)) rowids.insert(*id);
      })
      .has_value();
}

bool of_declared_types(const SqliteStatement& row, const std::vector<Column>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const int type = sqlite3_value_type(const_cast<sqlite3_value*>(row.value(static_cast<int>(i))));
    if (columns[i].type != 0 && type != SQLITE_NULL && type != columns[i].type) return false;
  }
  return true;
}

std::expected<SalvagedTable, DatabaseError> salvage_table(sqlite3* from, sqlite3* to, const std::string& table) {
  SalvagedTable result{table};
  std::vector<Column> columns;
  const auto source = columns_of(from, table);
  for (auto& column : columns_of(to, table)) {
    for (const auto& s : source)
      if (s.name == column.name) columns.push_back(column);
  }
  if (columns.empty()) return result;  // a table the damaged file does not have

  std::string list, params;
  for (size_t i = 0; i < columns.size(); ++i) {
    list += (i ? ", " : "") + quoted(columns[i].name);
    params += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  QUIRN_TRY(auto read,
            SqliteStatement::prepare(from, "SELECT " + list + " FROM " + quoted(table) + " WHERE rowid = ?1"));
  QUIRN_TRY(auto write, SqliteStatement::prepare(to, "INSERT OR IGNORE INTO " + quoted(table) + " (" + list +
                                                         ") VALUES (" + params + ")"));
  const auto rowids = find_rowids(from, table, &result.complete);
  if (!rowids.empty()) result.highest_id = *rowids.rbegin();
  for (int64_t rowid : rowids) {
    ++result.found;
    read.reset();
    if (!read.bind(1, rowid)) continue;
    auto has_row = read.step();
    if (!has_row || !*has_row || !of_declared_types(read, columns)) continue;
    write.reset();
    for (size_t i = 0; i < columns.size(); ++i)
      QUIRN_CHECK(write.bind(static_cast<int>(i + 1), read.value(static_cast<int>(i))));
    QUIRN_CHECK(write.run());
    result.kept += sqlite3_changes(to);
  }
  return result;
}

// The counters of the AUTOINCREMENT tables never go back: an id given out
// before (and deleted since) is not given out again. Each starts above the
// damaged file's own counter and above every id found there (`highest`, by
// table), read or not: the counters' page may be lost, and a lost row's id
// may be known from an index.
std::expected<void, DatabaseError> carry_counters(sqlite3* from, sqlite3* to, std::map<std::string, int64_t> highest) {
  if (auto read = SqliteStatement::prepare(from, "SELECT name, seq FROM sqlite_sequence")) {
    (void)read->for_each_row([&](const SqliteStatement& row) {
      auto name = row.text(0);
      auto seq = row.integer(1);
      if (name && seq && highest.contains(*name)) highest[*name] = std::max(highest[*name], *seq);
    });
  }
  QUIRN_TRY(auto write, SqliteStatement::prepare(to, "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1"));
  QUIRN_TRY(auto add, SqliteStatement::prepare(to,
                                               "INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE NOT "
                                               "EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?1)"));
  for (const auto& [name, seq] : highest) {
    if (seq <= 0) continue;
    for (auto* stmt : {&write, &add}) {
      stmt->reset();
      QUIRN_CHECK(stmt->bind(1, name));
      QUIRN_CHECK(stmt->bind(2, seq));
      QUIRN_CHECK(stmt->run());
    }
  }
  return {};
}

}  // namespace

std::set<int64_t> find_rowids(sqlite3* db, const std::string& table, bool* complete) {
  std::set<int64_t> rowids;
  const std::string t = quoted(table);
  // A scan that reads the table to its end has met every row.
  bool whole = collect_rowids(db, "SELECT rowid FROM " + t + " NOT INDEXED ORDER BY rowid", rowids);
  whole = collect_rowids(db, "SELECT rowid FROM " + t + " NOT INDEXED ORDER BY rowid DESC", rowids) || whole;
  const auto partial = names(db, "SELECT name FROM pragma_index_list(?1) WHERE partial", table);
  for (const auto& index : names(db, "SELECT name FROM pragma_index_list(?1)", table)) {
    auto first = names(db, "SELECT name FROM pragma_index_info(?1) WHERE seqno = 0", index);
    if (first.empty()) continue;  // an index on an expression
    // Ordered by its first column the index alone answers: no table page is
    // read. An index read to its end lists every row of the table, unless it
    // is one of only some rows (WHERE).
    const bool listed =
        collect_rowids(db, "SELECT rowid FROM " + t + " INDEXED BY " + quoted(index) + " ORDER BY " + quoted(first[0]),
                       rowids);
    whole = whole || (listed && std::find(partial.begin(), partial.end(), index) == partial.end());
  }
  if (complete) *complete = whole;
  return rowids;
}

std::expected<std::vector<SalvagedTable>, DatabaseError> salvage_rows(sqlite3* from, sqlite3* to) {
  std::vector<SalvagedTable> tables;
  QUIRN_CHECK(sqlite_execute(to, "BEGIN"));
  auto copied = [&]() -> std::expected<void, DatabaseError> {
    std::map<std::string, int64_t> highest;  // by AUTOINCREMENT table of `to`
    for (const auto& table : names(to,
                                   "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                                   "'%AUTOINCREMENT%'"))
      highest[table] = 0;
    for (const auto& table : names(to,
                                   "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                   "'sqlite\\_%' ESCAPE '\\' ORDER BY name")) {
      QUIRN_TRY(auto salvaged, salvage_table(from, to, table));
      if (auto h = highest.find(table); h != highest.end()) h->second = salvaged.highest_id;
      tables.push_back(std::move(salvaged));
    }
    return carry_counters(from, to, std::move(highest));
  }();
  if (!copied) {
    sqlite_execute(to, "ROLLBACK");
    return std::unexpected(copied.error());
  }
  QUIRN_CHECK(sqlite_execute(to, "COMMIT"));
  return tables;
}

}  // namespace quirn
