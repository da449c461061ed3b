// The local store: one SQLite connection to <data dir>/quirn.db behind one
// mutex. Every operation takes the mutex for its whole duration, so
// statements of two operations never interleave; transaction() holds it
// across several operations of one thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"
#include "core/try.h"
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
  // mode 0700 and the file with 0600; a symbolic link in the file's place is
  // refused, and so is anything but a regular file. A file that cannot be
  // read as a database at all (a damaged first page, not a database) is
  // renamed with its journals to quirn.db.damaged-<UTC time> and a new store
  // is started. A file whose pages SQLite's quick check finds damaged is set
  // aside the same way, after what can still be read of it was carried into
  // the new store (store_salvage.h, store_files.h). When that cannot be done
  // (no room on the disk) the damaged file is only read: every write fails,
  // and the next start tries again. A repair a crash cut short is finished
  // first. take_notice() then says what happened.
  //
  // Damage met later, while running, is repaired the same way by whatever
  // call meets it (see transaction()).
  static Result<std::unique_ptr<DatabaseService>> open(const std::optional<std::filesystem::path>& data_dir,
                                                       const Clock& clock = SystemClock::instance());
  ~DatabaseService();
  DatabaseService(const DatabaseService&) = delete;
  DatabaseService& operator=(const DatabaseService&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // What a person should be told about the store: set when a damaged file
  // was moved aside (or could not be repaired), at start or while running.
  // A notice stays in the store, and is given again by the next start,
  // until take_notice() gave it.
  std::optional<std::string> recovery_notice();
  // recovery_notice(), which from now on is no longer kept for the next start.
  std::optional<std::string> take_notice();
  // `listener` is called each time a notice is added while the store is in
  // use (a repair while running, or one that could not be done), on the
  // thread whose call met the damage and with the store's lock held: it must
  // not call the store, only tell someone to ask for the notice.
  void set_notice_listener(std::function<void()> listener);
  // True while the store's file is damaged and could not be repaired: what
  // it holds is only read, and every change fails with a text that says so,
  // why, and what to do ("...only read until it is repaired, so nothing new
  // is saved: <why>. Once that is fixed, start Quirn again...").
  bool read_only();

  // Runs `work` on this thread as one transaction: the changes of the store
  // calls it makes are kept together when it returns a value and none are
  // kept when it fails or the process dies first. Other threads' calls wait
  // until it ends. Transactions nest. Every call below runs as one too.
  //
  // When the outermost transaction fails after one of its statements met
  // damage in the file (SQLITE_CORRUPT, SQLITE_NOTADB: pages broken while
  // the store is open), the store is carried into a new file as a start
  // does (the damaged file kept whole beside it, a notice added) and `work`
  // runs once more, there: its answer is the repaired store's. A file whose
  // schema cannot be read at all is set aside whole and a new, empty store
  // started, as at a start. When the repair cannot be done (no room, a
  // folder that cannot be written) the store is only read from then on, and
  // the call fails with the notice's text, which says so. A damaged file
  // that is only read is not repaired again before the next start.
  template <typename T>
  Result<T> transaction(const std::function<Result<T>()>& work) {
    RecursiveMutexLock lock(mutex_);
    if (depth_ > 0) return run_once(work);
    damage_met_.reset();
    auto result = run_once(work);
    if (auto damage = std::exchange(damage_met_, std::nullopt); !result && damage) {
      if (auto repaired = repair_after_damage(*damage); !repaired)
        result = std::unexpected(repaired.error());
      else
        result = run_once(work);
    }
    damage_met_.reset();
    return result;
  }

  // History.
  Result<TranscriptionRecord> add_transcription(const std::string& id, const std::string& text, int64_t timestamp,
                                                int64_t duration, const std::string& mode);
  // Newest timestamp first; a negative limit returns every row.
  Result<std::vector<TranscriptionRecord>> get_history(int64_t limit);
  Result<int64_t> get_history_count();
  Result<bool> delete_transcription(const std::string& id);
  Result<int32_t> delete_history_since(int64_t since_timestamp);
  Result<int32_t> clear_history();
  // Non-empty texts, oldest first; rows whose text is not text are skipped,
  // and a page that cannot be read fails the whole list.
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
  // The `limit` most recently added words of at most `max_word_bytes` bytes,
  // in the same order: what a prompt can hold, read without loading a large
  // vocabulary whole.
  Result<std::vector<VocabularyRecord>> get_newest_vocabulary(int64_t limit, int64_t max_word_bytes);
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

  // Every statistic of the statistics view, recomputed from the tables. A
  // page that cannot be read fails them all, never a figure counted up to it.
  Result<UsageStats> get_usage_stats();

 private:
  DatabaseService(sqlite3* db, std::filesystem::path path, const Clock& clock)
      : db_(db), path_(std::move(path)), clock_(clock) {}
  Result<int64_t> changes_of(const char* sql, auto&&... params) REQUIRES(mutex_);
  Result<UsageStats> compute_usage_stats() REQUIRES(mutex_);
  template <typename T>
  Result<T> run_once(const std::function<Result<T>()>& work) REQUIRES(mutex_) {
    const bool outermost = sqlite3_get_autocommit(db_) != 0;
    if (auto begun = begin_savepoint(); !begun) {
      note_damage();
      return std::unexpected(begun.error());
    }
    ++depth_;
    auto result = work();
    --depth_;
    if (!result) note_damage();
    auto ended = end_savepoint(result.has_value(), outermost);
    if (result && !ended) return std::unexpected(ended.error());
    return result;
  }
  // Remembers the connection's last failure when it was damage in the file.
  void note_damage() REQUIRES(mutex_);
  // After an outermost transaction met damage (`detail`, SQLite's message):
  // carries the store over unless the file is only read already. Fails with
  // the text the failed call returns then.
  std::expected<void, DatabaseError> repair_after_damage(const std::string& detail) REQUIRES(mutex_);
  // Carries what the damaged file can give into a new one that takes its
  // place, as a start does; only outside a transaction. Fails with the
  // notice, and the damaged file is only read from then on.
  std::expected<void, std::string> carry_over(const std::string& damage) REQUIRES(mutex_);
  // The error of a change while the store is only read.
  DatabaseError only_read_error() const REQUIRES(mutex_);
  void add_notice(const std::string& text) REQUIRES(mutex_);
  Result<void> begin_savepoint() REQUIRES(mutex_);
  Result<void> end_savepoint(bool keep, bool outermost) REQUIRES(mutex_);

  RecursiveMutex mutex_;
  sqlite3* db_ GUARDED_BY(mutex_);
  std::filesystem::path path_;
  const Clock& clock_;
  std::optional<std::string> notice_ GUARDED_BY(mutex_);
  std::function<void()> notice_listener_ GUARDED_BY(mutex_);
  bool read_only_ GUARDED_BY(mutex_) = false;     // a damaged file that could not be repaired
  std::string read_only_why_ GUARDED_BY(mutex_);  // why not: "there is not enough free space in ..."
  // SQLite's message of damage a statement of the outermost transaction met.
  std::optional<std::string> damage_met_ GUARDED_BY(mutex_);
  int depth_ GUARDED_BY(mutex_) = 0;  // transactions under way on the lock's thread
};

}  // namespace quirn
