// The local store: one SQLite connection to <data dir>/quirn.db behind one
// mutex. Every operation takes the mutex for its whole duration, so
// statements of two operations never interleave.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"
#include "services/store/database_error.h"
#include "services/store/records.h"
#include "services/store/usage_stats.h"

namespace quirn {

class DatabaseService {
 public:
  template <typename T>
  using Result = std::expected<T, DatabaseError>;

  // Opens (creating when missing) <data_dir>/quirn.db, creates the schema and
  // runs the migrations. `data_dir` empty: NoDataDir. The folder is made with
  // mode 0700 and the file with 0600.
  static Result<std::unique_ptr<DatabaseService>> open(const std::optional<std::filesystem::path>& data_dir,
                                                       const Clock& clock = SystemClock::instance());
  ~DatabaseService();
  DatabaseService(const DatabaseService&) = delete;
  DatabaseService& operator=(const DatabaseService&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // History.
  Result<TranscriptionRecord> add_transcription(const std::string& id, const std::string& text, int64_t timestamp,
                                                int64_t duration, const std::string& mode);
  // Newest timestamp first; a negative limit returns every row.
  Result<std::vector<TranscriptionRecord>> get_history(int64_t limit);
  Result<int64_t> get_history_count();
  Result<bool> delete_transcription(const std::string& id);
  Result<int32_t> delete_history_since(int64_t since_timestamp);
  Result<int32_t> clear_history();
  // Non-empty texts, oldest first; unreadable rows are skipped and a failed
  // step ends the list with what was read.
  Result<std::vector<std::string>> get_all_transcription_texts();

  // Shortcuts.
  Result<ShortcutRecord> add_shortcut(const std::string& shortcut_str, const std::string& mode);
  Result<std::vector<ShortcutRecord>> get_shortcuts();
  Result<bool> update_shortcut(int64_t id, const std::string& shortcut_str, const std::string& mode);
  Result<bool> remove_shortcut(int64_t id);
  Result<bool> shortcut_exists(const std::string& shortcut_str);
  Result<int32_t> get_shortcut_count();

  // Custom vocabulary, ordered byte-wise by word.
  Result<VocabularyRecord> add_vocabulary_word(const std::string& word);
  Result<std::vector<VocabularyRecord>> get_vocabulary();
  Result<bool> remove_vocabulary_word(int64_t id);
  Result<int32_t> clear_vocabulary();

  // Prompt bank: pinned first, then most recently updated.
  Result<PromptRecord> add_prompt(const std::string& title, const std::string& content, const std::string& tags);
  Result<std::vector<PromptRecord>> get_prompts();
  Result<bool> update_prompt(int64_t id, const std::string& title, const std::string& content, const std::string& tags);
  Result<bool> delete_prompt(int64_t id);
  // Flips `pinned` and returns the new state; an unknown id fails with
  // "Query returned no rows".
  Result<bool> toggle_pin_prompt(int64_t id);

  // Speaking-style profile. A stored empty text reads as none.
  Result<std::optional<std::string>> get_user_profile();
  Result<void> save_user_profile(const std::string& text, int64_t transcription_count);
  Result<int64_t> get_profile_transcription_count();

  // Cleanup-provider settings ("provider", "model"; "api_key" in older files).
  Result<std::optional<std::string>> get_llm_config(const std::string& key);
  Result<void> set_llm_config(const std::string& key, const std::string& value);
  Result<void> delete_llm_config(const std::string& key);

  // Every statistic of the statistics view, recomputed from the tables.
  Result<UsageStats> get_usage_stats();

 private:
  DatabaseService(sqlite3* db, std::filesystem::path path, const Clock& clock)
      : db_(db), path_(std::move(path)), clock_(clock) {}
  Result<int64_t> changes_of(const char* sql, auto&&... params) REQUIRES(mutex_);
  Result<UsageStats> compute_usage_stats() REQUIRES(mutex_);

  Mutex mutex_;
  sqlite3* db_ GUARDED_BY(mutex_);
  std::filesystem::path path_;
  const Clock& clock_;
};

}  // namespace quirn
