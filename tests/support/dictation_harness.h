// A recording controller over fake services, a real store in a temporary
// folder, a fake shell and virtual time: tasks run on a small pool, delayed
// tasks wait for `timers.advance`, pauses only move the clock.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/sleeper.h"
#include "core/task_pool.h"
#include "core/timer_queue.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/memory_credential_store.h"
#include "services/cleanup/api_key_store.h"
#include "services/dictation/recording_controller.h"
#include "services/store/database_service.h"
#include "support/fake_dictation_services.h"
#include "support/temp_dir.h"

namespace quirn::testing {

class DictationHarness {
 public:
  // `keyring`, when given, holds the keys in place of `credentials` (a real
  // keyring, for instance); it must outlive the harness.
  explicit DictationHarness(CredentialStore* keyring = nullptr) {
    auto opened = DatabaseService::open(dir.path(), clock);
    if (!opened) ADD_FAILURE() << opened.error().display();
    db = std::move(*opened);
    api_keys = std::make_unique<ApiKeyStore>(keyring ? *keyring : credentials, *db);
    controller = std::make_unique<RecordingController>(services());
    controller->init(runtime());
  }
  ~DictationHarness() {
    credentials.release();
    cleaner->release();
    pool.wait_idle();
    controller.reset();
  }

  DictationServices services() {
    return DictationServices{mic, focus, cues, delivery, speech, cleaner, *db, *api_keys, key_reads, clock, sleeper};
  }
  DictationRuntime runtime() { return DictationRuntime{shell, pool, blocking, keyring, timers}; }

  void press(const std::string& mode = "transcribe") { controller->on_hotkey_down(mode); }
  void release() { controller->on_hotkey_up(); }
  // Waits until every task handed to the pool has ended.
  void settle() { pool.wait_idle(); }
  // A whole dictation: press, `held` of speech, release, and its run.
  void dictate(std::chrono::milliseconds held = std::chrono::seconds(2), const std::string& mode = "transcribe") {
    press(mode);
    clock.advance(held);
    release();
    settle();
  }

  RecordingState state() const { return controller->state(); }

  // The "recording-state-changed" payloads so far.
  std::vector<Json> events() const {
    std::vector<Json> payloads;
    for (const auto& [name, payload] : shell.events())
      if (name == "recording-state-changed") payloads.push_back(payload);
    return payloads;
  }
  // Their states, in order.
  std::vector<std::string> event_states() const {
    std::vector<std::string> states;
    for (const auto& payload : events()) states.push_back(payload["state"].get<std::string>());
    return states;
  }

  // Makes every later insert into `table` fail with `message`.
  void break_inserts(const std::string& table, const std::string& message) {
    exec_sql("CREATE TRIGGER broken_" + table + " BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(FAIL, '" + message +
             "'); END;");
  }
  // Runs raw SQL on the store's file (to break a table, for instance).
  void exec_sql(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db->path().c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(raw);
  }

  TempDir dir;
  ManualClock clock;
  ManualSleeper sleeper{clock};
  CallTrace trace;
  FakeMicrophone mic{trace};
  FakeFocus focus{trace};
  FakeCues cues{trace};
  FakeDelivery delivery{trace};
  FakeSpeechEngines speech{trace};
  std::shared_ptr<FakeTextCleaner> cleaner = std::make_shared<FakeTextCleaner>(trace);
  MemoryCredentialStore credentials;
  std::unique_ptr<DatabaseService> db;
  std::unique_ptr<ApiKeyStore> api_keys;
  SharedCall<StoredCloud> key_reads;
  FakeShell shell;
  ThreadPerTaskExecutor blocking;
  TaskPool keyring{1};  // the keyring lane: its reads outlast a dictation that stopped waiting
  TaskPool pool{2};
  ManualTimerQueue timers{pool, &clock};
  std::unique_ptr<RecordingController> controller;
};

}  // namespace quirn::testing
