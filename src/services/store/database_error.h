// The store's error values, with their fixed display texts.
#pragma once

#include <string>

namespace quirn {

struct DatabaseError {
  enum class Kind { DirectoryCreationFailed, SqliteError, NoDataDir };

  Kind kind;
  std::string detail;  // the OS message or the SQLite message; empty otherwise

  static DatabaseError directory_creation_failed(std::string message) {
    return {Kind::DirectoryCreationFailed, std::move(message)};
  }
  static DatabaseError sqlite(std::string message) { return {Kind::SqliteError, std::move(message)}; }
  static DatabaseError no_data_dir() { return {Kind::NoDataDir, {}}; }

  // "Database error: UNIQUE constraint failed: custom_vocabulary.word", ...
  std::string display() const;
  // Diagnostic form: "SqliteError(...)", "NoDataDir", ...
  std::string debug() const;
};

}  // namespace quirn
