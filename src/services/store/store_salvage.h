// Carrying what can still be read of a damaged store file into a new one.
//
// A damaged page ends every scan of its table that reaches it, so the rows
// are found from several sides (the table in rowid order from both ends and
// each of its indexes, which keep the rowids of rows on a damaged table page)
// and then read one at a time: a row that cannot be read, or whose values
// are not of their column's declared type, is left behind and the rest go on.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "services/store/database_error.h"

namespace quirn {

struct SalvagedTable {
  std::string name;
  int64_t found = 0;  // rows whose rowid could be read
  int64_t kept = 0;   // rows carried over
};

// The rowids of `table`'s rows that can be found in `db`, from every side.
std::set<int64_t> find_rowids(sqlite3* db, const std::string& table);

// Copies, in one transaction of `to`, the readable rows of every table of
// `to`'s schema that `from` has too (the columns both have; ids are kept),
// and the AUTOINCREMENT counters, so that no id is handed out twice.
// `from` is only read. Fails only when writing to `to` fails.
std::expected<std::vector<SalvagedTable>, DatabaseError> salvage_rows(sqlite3* from, sqlite3* to);

}  // namespace quirn
