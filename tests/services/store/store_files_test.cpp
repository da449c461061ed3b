// The store's files when things go wrong around a damaged file: a repair
// while running, a kill -9 at each step of a carry-over, a disk without room
// for it, a folder that cannot be written, and things that are no files at
// the journals' names. Each test checks what the person's data became: the
// rows in the new file, the bytes of the kept copy, the notice.
#include "services/store/store_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "core/log.h"
#include "services/store/database_service.h"
#include "services/store/sqlite_statement.h"
#include "support/as_other_user.h"
#include "support/patience.h"
#include "support/small_disk.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::TempDir;

// KEPT below is this instant in UTC to the second: 1,750,000,000 s falls at 15:06:40, and the 123
// ms are dropped. The two must change together, as the copy is looked up by that exact name.
constexpr int64_t NOW_MS = 1'750'000'000'123;
constexpr const char* KEPT = "quirn.db.damaged-20250615-150640";
// One test cuts the history by time with plain figures that follow from this one: entry 250 as the
// limit, 50 newest, at least 240 left. A change here needs new figures there.
constexpr int ENTRIES = 300;
constexpr int WORDS = 40;

// Uses lstat, so a symbolic link counts by itself even when its target is missing, and a FIFO is
// noticed without being opened. A failed lstat of whatever kind reads as absent.
bool present(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, not an error. Comparisons therefore mean
// something only against bytes known not to be empty, which the damaged fixture asserts for its
// log.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One figure from a raw connection to `file`; -1 when the query fails.
int64_t raw_figure(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  int64_t figure = -1;
  // SQLite may hand out a handle even when the open fails, so the close stands outside this block;
  // closing a null handle does nothing. The statement stays inside, since sqlite3_close refuses a
  // connection that still has statements open.
  if (sqlite3_open(file.c_str(), &raw) == SQLITE_OK) {
    auto stmt = SqliteStatement::prepare(raw, sql);
    if (stmt && stmt->step().value_or(false)) figure = stmt->integer(0).value_or(-1);
  }
  sqlite3_close(raw);
  return figure;
}

// Reads only the first row of the check, which is "ok" for a sound file and otherwise the first
// problem found. The two other texts tell a check that could not run from one whose answer held no
// text.
std::string integrity_of(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  std::string result = "no answer";
  if (sqlite3_open(file.c_str(), &raw) == SQLITE_OK) {
    auto check = SqliteStatement::prepare(raw, "PRAGMA integrity_check");
    if (check && check->step().value_or(false)) result = check->text(0).value_or("no text");
  }
  sqlite3_close(raw);
  return result;
}

// A store of ENTRIES history entries, closed.
void make_store(const std::filesystem::path& dir) {
  // Entry i is stamped i minutes after the first, so a test can pick entries by time. The 150
  // letters of filler spread them over many pages, so that one broken page costs only a few. The
  // store closes when `db` goes out of scope, before callers touch the file's bytes. ASSERT_*
  // leaves only this helper, and needs it to return void.
  auto db = *DatabaseService::open(dir);
  for (int i = 0; i < ENTRIES; ++i)
    ASSERT_TRUE(db->add_transcription(fmt::format("t{}", i), fmt::format("entry {} {}", i, std::string(150, 'w')),
                                      1'700'000'000'000 + i * 60'000, 1000, "transcribe"));
}

// A store of ENTRIES history entries with a history leaf page broken, and
// WORDS vocabulary words that are only in its log (-wal), not in the file.
void make_damaged_store(const std::filesystem::path& dir) {
  make_store(dir);
  const auto file = dir / "quirn.db";
  const auto leaves = testing::store_pages(file, "transcriptions", "leaf");
  // With more than six leaves, the loss of one still leaves well over half of the entries, which
  // the tests count on.
  ASSERT_GT(leaves.size(), 6u);
  // The broken leaf is in the middle, so readable entries lie on both sides of it. A reader that
  // stopped at the damage would come back with only about half.
  testing::break_store_page(file, leaves[leaves.size() / 2]);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // Without automatic checkpoints the commit stays in the log. Otherwise SQLite could copy the
  // words into the main file, and a carry-over that ignored the log would go unnoticed.
  std::string sql = "PRAGMA wal_autocheckpoint=0; BEGIN;";
  for (int i = 0; i < WORDS; ++i) sql += fmt::format("INSERT INTO custom_vocabulary (word) VALUES ('word{}');", i);
  ASSERT_EQ(sqlite3_exec(raw, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  // The last connection to close normally copies the log into the file and deletes it. This must
  // be set before the close below, or there would be no -wal left to test with.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(raw);
  ASSERT_GT(file_bytes(dir / "quirn.db-wal").size(), 0u) << "the words must be in the log only";
}

// Copies whichever of the store's files exist. copy_file throws when the target is there already,
// so each copy needs a folder without a store, and the source must be closed for its files to fit
// together.
void copy_store(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  for (const char* suffix : STORE_FILE_SUFFIXES) {
    const std::string name = std::string("quirn.db") + suffix;
    if (present(from / name)) std::filesystem::copy_file(from / name, to / name);
  }
}

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no set order, while the tests compare the names position by position.
  std::sort(names.begin(), names.end());
  return names;
}

// What the carry-over of a damaged store left, checked from a start: the
// readable rows in the new file, the damaged file and its log kept byte for
// byte, the notice naming the copy, and no part-built file.
void expect_carried(const std::filesystem::path& dir, const std::string& main, const std::string& wal,
                    int64_t entries) {
  // Callers use this as the next start after an interrupted one. With the same fixed time as that
  // start, the copy is at KEPT whether this open does the whole carry-over or only finishes it.
  ManualClock clock{NOW_MS};
  auto db = DatabaseService::open(dir, clock);
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ((*db)->get_history_count().value(), entries);
  EXPECT_EQ((*db)->get_vocabulary()->size(), static_cast<size_t>(WORDS));
  EXPECT_EQ(file_bytes(dir / KEPT), main);
  EXPECT_EQ(file_bytes(dir / (std::string(KEPT) + "-wal")), wal);
  // The notice must be there even when an earlier process finished the carry-over, so it has to
  // outlive the process that made it.
  auto notice = (*db)->take_notice();
  ASSERT_TRUE(notice);
  EXPECT_THAT(*notice, StartsWith("The history database was damaged (database disk image is malformed). It was kept "
                                  "as \"" +
                                  (dir / KEPT).string() + "\", and what could still be read was carried"));
  // Resets the pointer inside the result, which closes the store before a raw connection opens the
  // same file.
  db->reset();
  EXPECT_EQ(integrity_of(dir / "quirn.db"), "ok");
  for (const auto& name : names_in(dir)) {
    // The second pattern catches the journals of the part-built file, such as one ending in
    // ".recovering-wal". The ".carry" search below likewise covers the marker and its temporary
    // name, "quirn.db.carry-new".
    EXPECT_FALSE(name.ends_with(".recovering") || name.find(".recovering-") != std::string::npos) << name;
    EXPECT_FALSE(name.find(".carry") != std::string::npos) << name;
  }
}

// Steps count from 1, so 0 kills nowhere. Only forked children install the hook and change these
// globals, each in its own copy of memory, so every round starts with STEPS_TAKEN at 0.
int KILL_AT_STEP = 0;
int STEPS_TAKEN = 0;
std::vector<std::string> STEP_NAMES;

void kill_at_step(const char* step) {
  STEP_NAMES.push_back(step);
  // SIGKILL cannot be caught: no destructor runs and no buffer is flushed, so the folder stays
  // just as the steps so far left it. With KILL_AT_STEP at 3, two calls return and the third ends
  // the process.
  if (++STEPS_TAKEN == KILL_AT_STEP) ::raise(SIGKILL);
}

// Whichever of the two files exists, read.
std::string either(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The first path wins when both exist, and with neither the result is empty, which never equals
  // the bytes of the damaged file or its log.
  return file_bytes(present(a) ? a : b);
}

// Each round copies one damaged fixture, lets a child die at the next later step, looks at the raw
// files, and then opens the store as the next start would. The rounds end with the first child
// that gets through without being killed.
TEST(CarryOver, AKillAtAnyStepLeavesTheOriginalOrTheNewFileWithItsKeptCopy) {
  TempDir fixture;
  make_damaged_store(fixture.path());
  const std::string main = file_bytes(fixture / "quirn.db"), wal = file_bytes(fixture / "quirn.db-wal");
  int64_t entries = 0;  // what a carry-over left alone keeps
  {
    // How many entries sit on the broken leaf depends on the page layout, so the expected count
    // comes from a carry-over that nothing interrupts. The bounds make sure that some were lost
    // and most were kept.
    TempDir control;
    copy_store(fixture.path(), control.path());
    auto db = DatabaseService::open(control.path());
    ASSERT_TRUE(db);
    entries = (*db)->get_history_count().value();
    ASSERT_GT(entries, ENTRIES / 2);
    ASSERT_LT(entries, ENTRIES);
  }

  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE(::testing::Message() << "killed at step " << step);
    TempDir dir;
    copy_store(fixture.path(), dir.path());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, so it runs none of the destructors it inherited. A normal return
    // would delete the temporary folders the parent still needs and carry on with the tests a
    // second time.
    if (pid == 0) {
      KILL_AT_STEP = step;
      set_carry_step_hook(kill_at_step);
      ManualClock clock{NOW_MS};
      auto db = DatabaseService::open(dir.path(), clock);
      ::_exit(db ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that ends by itself must report 0. Exit code 1 means the open failed, which no round
    // may show.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    // What a start finds: without a marker, the damaged file with its log
    // untouched or the finished carry-over; with one, a complete new file
    // and every part of the damaged file whole under one of its two names.
    const auto kept = dir / KEPT;
    if (!present(dir / "quirn.db.carry")) {
      // No marker but a kept copy means that the renames are over; expect_carried checks that
      // state below.
      if (!present(kept)) {
        EXPECT_EQ(file_bytes(dir / "quirn.db"), main);
        EXPECT_EQ(file_bytes(dir / "quirn.db-wal"), wal);
      }
    } else {
      // The part-built file gets its final name only after the damaged log and file have moved
      // away. Once ".recovering" is gone, "quirn.db" is therefore the new file, and opening it
      // cannot pick up the old log.
      const auto fresh = present(dir / "quirn.db.recovering") ? dir / "quirn.db.recovering" : dir / "quirn.db";
      EXPECT_EQ(integrity_of(fresh), "ok");
      EXPECT_EQ(raw_figure(fresh, "SELECT count(*) FROM custom_vocabulary"), WORDS);
      EXPECT_EQ(either(dir / "quirn.db-wal", dir / (std::string(KEPT) + "-wal")), wal);
      // Checked only while the new file waits under its own name. After that "quirn.db" is the new
      // file, and `either` would read it instead of the kept copy.
      if (present(dir / "quirn.db.recovering")) {
        EXPECT_EQ(either(dir / "quirn.db", kept), main);
      }
    }
    expect_carried(dir.path(), main, wal, entries);
    // The break comes after expect_carried, so the round without a kill is checked as well. Eight
    // steps call the hook, so the ninth round is the first to find nothing to stop at.
    if (!killed) break;
  }
  // rows carried, marker, its sync, the log, its index, the file, the new file in place, the marker gone
  EXPECT_EQ(step, 9);
}

TEST(CarryOver, WithoutRoomNothingIsRenamedNorWrittenAndTheNextStartCarries) {
  auto inner = testing::small_disk_folder();
  if (!inner) {
    // The test runs itself again by name in a setting where it may mount a disk, and this outer
    // run ends there. The string must match the suite and test name, so a renamed test needs it
    // changed too.
    testing::rerun_with_small_disk("CarryOver.WithoutRoomNothingIsRenamedNorWrittenAndTheNextStartCarries");
    return;
  }
  TempDir fixture;  // outside the small disk
  make_damaged_store(fixture.path());
  const std::string main = file_bytes(fixture / "quirn.db"), wal = file_bytes(fixture / "quirn.db-wal");
  int64_t entries = 0;
  {
    TempDir control;
    copy_store(fixture.path(), control.path());
    entries = (*DatabaseService::open(control.path()))->get_history_count().value();
  }
  const auto mnt = *inner / "disk";
  if (!testing::mount_small_disk(mnt, "2m")) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  const auto data = mnt / "data";
  copy_store(fixture.path(), data);
  // Room for much less than the new file.
  testing::fill_disk(mnt / "filler", static_cast<off_t>(main.size() / 4));

  ManualClock clock{NOW_MS};
  {
    log::LogCapture log;
    // The open succeeds although the repair did not: the store then serves reads from the damaged
    // file and refuses writes.
    auto db = DatabaseService::open(data, clock);
    ASSERT_TRUE(db) << db.error().display();
    auto notice = (*db)->recovery_notice();
    ASSERT_TRUE(notice);
    EXPECT_THAT(*notice,
                MatchesRegex("The history database is damaged \\(database disk image is malformed\\) and could not be "
                             "repaired: there is not enough free space in \".*/disk/data\": about [0-9.]+ MB are "
                             "needed and [0-9.]+ MB are free\\. What can still be read is shown, nothing new is saved "
                             "into it, and the next start tries again; keep a copy of \".*/quirn\\.db\"\\."));
    EXPECT_TRUE(log.contains_substring("could not be repaired: there is not enough free space"));
    // The damaged file is read, never written.
    EXPECT_EQ((*db)->get_vocabulary()->size(), static_cast<size_t>(WORDS));
    auto added = (*db)->add_vocabulary_word("new");
    ASSERT_FALSE(added);
    EXPECT_THAT(added.error().display(),
                MatchesRegex("Database error: the history database is damaged and is only read until it is "
                             "repaired, so nothing new is saved: there is not enough free space in \".*/disk/data\": "
                             "about [0-9.]+ MB are needed and [0-9.]+ MB are free\\. Once that is fixed, start "
                             "Quirn again to repair it\\."));
    // A delete is a write too: it must fail, not report that nothing was there to remove.
    EXPECT_FALSE((*db)->delete_history_since(0));
    EXPECT_EQ((*db)->take_notice(), notice);
  }
  // Compared after the store has closed, because the close is where SQLite would normally copy the
  // log into the file and remove it.
  EXPECT_EQ(file_bytes(data / "quirn.db"), main);
  EXPECT_EQ(file_bytes(data / "quirn.db-wal"), wal);
  // A reader of a store with a log may create the -shm index, so that name is allowed. A kept
  // copy, a marker or a part-built file would show up here as an extra name.
  EXPECT_THAT(names_in(data), ::testing::ElementsAre("quirn.db", "quirn.db-shm", "quirn.db-wal"));

  // Room again: the next start carries everything readable.
  std::filesystem::remove(mnt / "filler");
  expect_carried(data, main, wal, entries);
  ::umount(mnt.c_str());
}

TEST(CarryOver, ARepairWhileRunningKeepsTheDamagedFileAsAStartDoes) {
  for (const bool root : {true, false}) {  // the history's root page broken, or one leaf
    SCOPED_TRACE(root ? "root page" : "a leaf page");
    TempDir dir;
    const auto file = dir / "quirn.db";
    make_store(dir.path());
    // The leaf is the last but one. Each of the newest texts takes 160 bytes, so a 4096-byte page
    // holds at most 25 of them and the last two leaves at most 50. The broken leaf thus lies
    // within the 50 entries deleted below, while the last leaf still has some to delete.
    const int64_t page = root ? raw_figure(file, "SELECT rootpage FROM sqlite_master WHERE name = 'transcriptions'")
                              : testing::store_pages(file, "transcriptions", "leaf").end()[-2];  // newest entries
    // SQLite numbers pages from 1, so page 3 starts at byte 8192. The sound bytes are saved before
    // the damage so that they can be put back into the kept copy at the end.
    const std::string sound_page = file_bytes(file).substr(static_cast<size_t>((page - 1) * 4096), 4096);

    log::LogCapture log;
    ManualClock clock{NOW_MS};
    auto db = *DatabaseService::open(dir.path(), clock);
    // The store is already open and may hold a sound copy of this page in its cache. SQLite drops
    // that cache once another connection has committed a change, which is what the next line is
    // for.
    testing::break_store_page(file, page);
    testing::run_store_sql(file, "PRAGMA user_version = 1");  // the store reads its pages again
    // Taken after the commit above, which itself changes the store's files; bytes from before it
    // would not match the kept copy.
    const std::string main = file_bytes(file), wal = file_bytes(dir / "quirn.db-wal");

    const int64_t since = 1'700'000'000'000 + 250 * 60'000;  // the 50 newest
    // This request meets the damage, has the file repaired and then completes on the new one, so
    // the caller gets a count and no error.
    auto deleted = db->delete_history_since(since);
    ASSERT_TRUE(deleted) << deleted.error().display();
    auto rest = db->get_history(-1);
    ASSERT_TRUE(rest) << rest.error().display();
    for (const auto& r : *rest) EXPECT_LT(r.timestamp, since);
    if (root) {
      // With the root page gone no entry of the table can be reached, so the new file starts with
      // an empty history and there is nothing to delete.
      EXPECT_EQ(*deleted, 0);
      EXPECT_TRUE(rest->empty());
    } else {
      EXPECT_GT(*deleted, 0);
      EXPECT_LT(*deleted, 50);  // those on the broken page are gone with it
      // Entries 0 to 249 are older than the limit; the bound leaves room for up to ten of them to
      // be lost.
      EXPECT_GE(rest->size(), 240u);
    }
    EXPECT_TRUE(log.contains_substring("The history database is damaged ("));
    // The same open store must have moved over to the new file, so a write works without a
    // restart.
    ASSERT_TRUE(db->add_transcription("after", "works", 1, 1, "transcribe"));
    EXPECT_EQ(integrity_of(file), "ok");

    // The damaged file is kept with its log as it was, and holds every entry.
    const auto kept = dir / KEPT;
    EXPECT_EQ(file_bytes(kept), main);
    EXPECT_EQ(file_bytes(dir / (std::string(KEPT) + "-wal")), wal);
    const auto notice = db->recovery_notice();
    ASSERT_TRUE(notice);
    EXPECT_THAT(*notice, HasSubstr("It was kept as \"" + kept.string() + "\""));

    // The notice outlives a restart until it was given to the page.
    db.reset();
    {
      // recovery_notice only looks, while take_notice uses the notice up for later starts as well.
      // The block closes this store before the third open checks that nothing is left to say.
      auto again = *DatabaseService::open(dir.path(), clock);
      EXPECT_EQ(again->recovery_notice(), notice);
      EXPECT_EQ(again->take_notice(), notice);
    }
    EXPECT_EQ((*DatabaseService::open(dir.path(), clock))->recovery_notice(), std::nullopt);

    {
      // Opened for both reading and writing, so the file is not cut to zero length and only the
      // one page is replaced.
      std::fstream repair(kept, std::ios::in | std::ios::out | std::ios::binary);
      repair.seekp((page - 1) * 4096);
      repair.write(sound_page.data(), static_cast<std::streamsize>(sound_page.size()));
    }
    // With its page mended the copy holds all 300 entries again. Nothing but that page was lost,
    // and the delete never reached the copy.
    EXPECT_EQ(raw_figure(kept, "SELECT count(*) FROM transcriptions"), ENTRIES);
  }
}

TEST(CarryOver, WithoutRoomWhileRunningTheRequestThatMetTheDamageSaysWhatTheNoticeSays) {
  auto inner = testing::small_disk_folder();
  if (!inner) {
    testing::rerun_with_small_disk("CarryOver.WithoutRoomWhileRunningTheRequestThatMetTheDamageSaysWhatTheNoticeSays");
    return;
  }
  TempDir fixture;  // outside the small disk
  make_store(fixture.path());
  const auto mnt = *inner / "disk";
  if (!testing::mount_small_disk(mnt, "2m")) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  const auto data = mnt / "data";
  copy_store(fixture.path(), data);
  const auto file = data / "quirn.db";

  ManualClock clock{NOW_MS};
  auto db = *DatabaseService::open(data, clock);
  int told = 0;
  db->set_notice_listener([&] { ++told; });
  // An insert into the history has to update this index, so the next added entry is sure to meet
  // the damage whichever of the index's pages it needs. The tables themselves stay sound.
  testing::break_under_running_store(file, testing::all_store_pages(file, "idx_transcriptions_timestamp"));
  testing::fill_disk(mnt / "filler", static_cast<off_t>(file_bytes(file).size() / 4));

  auto entry = db->add_transcription("said", "the words said", 1, 1, "transcribe");
  ASSERT_FALSE(entry);
  const auto notice = db->recovery_notice();
  ASSERT_TRUE(notice);
  // The listener hears of the failed repair once. The count is checked again after the later
  // refusals, which must not raise the notice anew.
  EXPECT_EQ(told, 1);
  EXPECT_THAT(*notice, StartsWith("The history database is damaged (database disk image is malformed) and could not "
                                  "be repaired: there is not enough free space in"));
  // The request that met the damage carries the notice's own text. Later writes get the shorter
  // "only read until it is repaired" wording instead.
  EXPECT_EQ(entry.error().display(), "Database error: " + *notice);

  // From then on it is only read, and not repaired again before a start: a
  // read that meets the damage fails rather than answer in part.
  EXPECT_TRUE(db->read_only());
  // This fixture never had vocabulary words, so 0 is the full answer: tables away from the damage
  // can still be read.
  EXPECT_EQ(db->get_vocabulary()->size(), 0u);
  auto history = db->get_history(-1);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().display(), "Database error: database disk image is malformed");
  auto word = db->add_vocabulary_word("new");
  ASSERT_FALSE(word);
  EXPECT_THAT(word.error().display(), StartsWith("Database error: the history database is damaged and is only read "
                                                 "until it is repaired, so nothing new is saved: there is not "
                                                 "enough free space in"));
  EXPECT_FALSE(db->add_transcription("said", "the words said", 1, 1, "transcribe"));
  EXPECT_EQ(told, 1);
  EXPECT_THAT(names_in(data), ::testing::ElementsAre("quirn.db", "quirn.db-shm", "quirn.db-wal"));
  // The store must let go of its files before the unmount, which fails while files on the disk are
  // open.
  db.reset();
  ::umount(mnt.c_str());
}

// Waits for the child `pid` to end, at most PATIENCE; kills it after that.
std::optional<int> wait_for_child(pid_t pid) {
  // waitpid has no time limit of its own, so the child is polled every 20 ms. The steady clock
  // keeps the limit right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + testing::PATIENCE;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // No value means that the child had to be killed. It has been waited for by then, so no zombie
  // process stays behind.
  return std::nullopt;
}

TEST(CarryOver, AFifoAtTheMarkersTemporaryNameHoldsNothing) {
  TempDir fixture, dir;
  make_damaged_store(fixture.path());
  const std::string main = file_bytes(fixture / "quirn.db"), wal = file_bytes(fixture / "quirn.db-wal");
  int64_t entries = 0;
  {
    TempDir control;
    copy_store(fixture.path(), control.path());
    entries = (*DatabaseService::open(control.path()))->get_history_count().value();
  }
  copy_store(fixture.path(), dir.path());
  // Opening a FIFO blocks until the other end is opened too, so a start that simply opened this
  // name to write would hang. That is why the start runs in a child with a time limit.
  ASSERT_EQ(::mkfifo((dir / "quirn.db.carry-new").c_str(), 0600), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ManualClock clock{NOW_MS};
    ::_exit(DatabaseService::open(dir.path(), clock) ? 0 : 1);
  }
  auto status = wait_for_child(pid);
  ASSERT_TRUE(status) << "the start is held by the FIFO";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // No name containing ".carry" may be left after this, so the FIFO itself must be gone too.
  expect_carried(dir.path(), main, wal, entries);
}

// From now on every fsync and fdatasync of this process fails with EIO, as
// on a failing disk.
void fail_syncs(const char*) {
  // A seccomp filter cannot be taken off again, so this may run only in a child that is about to
  // end. The flag keeps a second call from stacking another filter.
  static bool done = false;
  if (std::exchange(done, true)) return;
  // The jump figures count the instructions to skip when the number matches: 2 from the first test
  // and 1 from the second both land on the EIO return, and 0 goes on to the next line. An
  // instruction added in between needs them counted again.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The kernel accepts a filter from an unprivileged process only after no_new_privs is set, hence
  // the order. The exit code other than 0 makes the parent's check fail, so the test cannot pass
  // without the filter in force.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    ::_exit(3);
}

// Must be set before the hook is installed, since the hook compares each step's name with it and a
// null pointer is no string to compare with.
const char* FAIL_SYNCS_AT = nullptr;

void fail_syncs_at_step(const char* step) {
  if (std::string(step) == FAIL_SYNCS_AT) fail_syncs(step);
}

TEST(CarryOver, AFolderSyncThatFailsStopsTheStepsAndTheNextStartGoesOn) {
  TempDir fixture;
  make_damaged_store(fixture.path());
  const std::string main = file_bytes(fixture / "quirn.db"), wal = file_bytes(fixture / "quirn.db-wal");
  int64_t entries = 0;
  {
    TempDir control;
    copy_store(fixture.path(), control.path());
    entries = (*DatabaseService::open(control.path()))->get_history_count().value();
  }
  struct Case {
    const char* step;  // syncs fail from this step on
    const char* said;  // what the start says then
  };
  // The expected words change once the marker is safely on the disk. Before that the repair is
  // given up and the damaged file stays in place; after it the renames have begun, and the start
  // reports that the disk cannot be written. In all four cases the next start ends with everything
  // carried.
  const std::vector<Case> cases = {
      // The marker is on the disk only once its folder is: without that, none is left.
      {"sync marker", "could not be repaired: Input/output error (os error 5)"},
      {"keep damaged file", "cannot be written to the disk: Input/output error (os error 5)"},
      {"put new file in place", "cannot be written to the disk: Input/output error (os error 5)"},
      {"remove marker", "cannot be written to the disk: Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    copy_store(fixture.path(), dir.path());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FAIL_SYNCS_AT = c.step;
      set_carry_step_hook(fail_syncs_at_step);
      ManualClock clock{NOW_MS};
      auto db = DatabaseService::open(dir.path(), clock);
      // The parent cannot see the child's memory, so the words travel through a file. The
      // temporary stream is closed at the end of this statement, which matters because _exit would
      // not flush it.
      std::ofstream(dir / "said") << (db ? (*db)->recovery_notice().value_or("no notice") : db.error().display());
      ::_exit(0);
    }
    auto status = wait_for_child(pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_THAT(file_bytes(dir / "said"), HasSubstr(c.said));
    if (std::string(c.step) == "sync marker") {
      EXPECT_FALSE(present(dir / "quirn.db.carry"));
      EXPECT_TRUE(file_bytes(dir / "quirn.db") == main) << "the damaged file is where it was";
    }
    std::filesystem::remove(dir / "said");
    expect_carried(dir.path(), main, wal, entries);
  }
}

TEST(StoreFiles, AStrayMarkerStopsAStartWithWordsThatSayToMoveItAway) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  // None of these names a kept copy: the text points out of the folder, and the other two are no
  // regular files. The open runs in the test's own process, so a start that waited for a writer on
  // the FIFO would hang here.
  const std::vector<Case> cases = {
      {"text", [](const auto& p) { std::ofstream(p) << "../../somewhere/else"; }},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE((*DatabaseService::open(dir.path()))->add_vocabulary_word("kept"));
    const auto marker = dir / "quirn.db.carry";
    c.make(marker);
    auto db = DatabaseService::open(dir.path());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().display(),
              "Database error: an unfinished repair of the history database cannot be "
              "finished: \"" +
                  marker.string() +
                  "\" does not name a kept copy of the database: move it away and start "
                  "Quirn again");
    // remove_all takes away a file, a folder or a FIFO alike. The word found afterwards shows that
    // the refused start left the data as it was.
    std::filesystem::remove_all(marker);
    auto again = DatabaseService::open(dir.path());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->get_vocabulary()->size(), 1u);
  }
}

TEST(StoreFiles, AMarkerLeftAfterItsRenamesIsDroppedWithoutNamingACopyThatIsNotThere) {
  TempDir dir;
  ASSERT_TRUE((*DatabaseService::open(dir.path()))->add_vocabulary_word("kept"));
  // The marker names a well-formed copy, but neither that copy nor a part-built file exists.
  // Unlike a stray marker it must not stop the start, and no notice may point to the missing copy.
  std::ofstream(dir / "quirn.db.carry") << KEPT;
  log::LogCapture log;
  auto db = DatabaseService::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_FALSE(present(dir / "quirn.db.carry"));
  EXPECT_FALSE(log.contains_substring("Finished an interrupted repair"));
  EXPECT_EQ((*db)->get_vocabulary()->size(), 1u);
  EXPECT_EQ((*db)->recovery_notice(), std::nullopt);
}

TEST(StoreFiles, ThingsThatAreNoFilesAtTheJournalsNamesAreRefused) {
  struct Case {
    const char* suffix;
    std::function<void(const std::filesystem::path&)> make;
    const char* kind;
  };
  // The last case links to a device, yet the expected kind is the link: the name itself is judged,
  // not what it leads to.
  const std::vector<Case> cases = {
      {"-journal", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
      {"-wal", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
      {"-shm", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
      {"-wal", [](const auto& p) { std::filesystem::create_directory(p); }, "a folder"},
      {"-journal", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }, "a symbolic link"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE((*DatabaseService::open(dir.path()))->add_vocabulary_word("kept"));
    const auto side = dir / (std::string("quirn.db") + c.suffix);
    SCOPED_TRACE(side.string() + " is " + c.kind);
    c.make(side);
    const std::string main = file_bytes(dir / "quirn.db");
    auto db = DatabaseService::open(dir.path());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().display(), "Database error: \"" + side.string() + "\" is " + c.kind +
                                        ", not a journal of the database: move it away and start Quirn again");
    // The refusal must come before anything is written to the database file.
    EXPECT_EQ(file_bytes(dir / "quirn.db"), main);
  }
}

TEST(StoreFiles, ASoundStoreInAFolderThatCannotBeWrittenSaysSo) {
  TempDir top;
  const auto data = top / "data";
  ASSERT_TRUE((*DatabaseService::open(data))->add_vocabulary_word("kept"));
  const std::string main = file_bytes(data / "quirn.db");
  // Only its owner may write there: as root the folder and file go to the other user.
  if (::geteuid() == 0) {
    // Mode 0711 lets the other user pass through the upper folder to reach "data" without listing
    // or changing what is in it.
    ASSERT_EQ(::chmod(top.path().c_str(), 0711), 0);
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((data / "quirn.db").c_str(), 65534, 65534), 0);
  }
  // The owner may still read and enter the folder but not create files in it, such as the
  // journals. The mode is set back right after the open, so the folder can be cleaned up whatever
  // the checks below say.
  ASSERT_EQ(::chmod(data.c_str(), 0500), 0);
  auto text = testing::run_as_other_user([&] {
    auto db = DatabaseService::open(data);
    return db ? std::string("opened") : db.error().display();
  });
  ::chmod(data.c_str(), 0700);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Database error: the data folder \"" + data.string() +
                       "\" cannot be written (Permission denied (os error 13))");
  EXPECT_EQ(file_bytes(data / "quirn.db"), main);
}

}  // namespace
}  // namespace quirn
