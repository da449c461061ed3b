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
  // Every row the table held was found: the table, or one of its indexes,
  // was read to its end without meeting damage. Otherwise the rows of pages
  // that no side could read are neither found nor counted, and the table
  // held `found` rows or more.
  bool complete = true;
  int64_t highest_id = 0;  // the highest rowid found, read or not
};

// The rowids of `table`'s rows that can be found in `db`, from every side.
// `complete` (when given) is set to whether they are all of its rows (see
// SalvagedTable::complete).
std::set<int64_t> find_rowids(sqlite3* db, const std::string& table, bool* complete = nullptr);

// Copies, in one transaction of `to`, the readable rows of every table of
// `to`'s schema that `from` has too (the columns both have; ids are kept).
// The AUTOINCREMENT counters of `to` start above every id seen in `from`
// (its counters, and every rowid found, read or not), so that no id is
// handed out twice, even when the counters' page is lost.
// `from` is only read. Fails only when writing to `to` fails.
std::expected<std::vector<SalvagedTable>, DatabaseError> salvage_rows(sqlite3* from, sqlite3* to);

}  // namespace quirn
