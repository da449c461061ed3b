/*
 * Builds the two texts of a DatabaseError by switching on its kind. NoDataDir has a fixed text in
 * both and ignores detail; for the other kinds display() appends detail unchanged and debug()
 * quotes and escapes it.
 */
#include "services/store/database_error.h"

#include <fmt/format.h>

namespace quirn {

std::string DatabaseError::display() const {
  switch (kind) {
    case Kind::DirectoryCreationFailed: return "Failed to create database directory: " + detail;
    case Kind::SqliteError: return "Database error: " + detail;
    case Kind::NoDataDir: return "Could not determine app data directory";
  }
  return "Database error: " + detail;
}

std::string DatabaseError::debug() const {
  switch (kind) {
    case Kind::DirectoryCreationFailed: return fmt::format("DirectoryCreationFailed({:?})", detail);
    case Kind::SqliteError: return fmt::format("SqliteError({:?})", detail);
    case Kind::NoDataDir: return "NoDataDir";
  }
  return "SqliteError";
}

}  // namespace quirn
