// The threads of a running app: the task pool that runs asynchronous commands
// and the dictation's pipeline, the timer queue over it, the slow lane (a pool
// of its own for the calls that wait on the network, a download, a model or a
// child process, so they never hold back the quick commands or a dictation),
// the delivery lane (one thread that types or pastes text for the page, so a
// delivery never waits behind stalled network calls and two never interleave),
// the keyring lane (one thread that reads and writes the credential store in
// arrival order: a keyring waiting on its unlock prompt holds back only what
// needs it), the threads sound cues play on, and where cleanup workers run (detached: a
// dictation may stop waiting for one, and nobody joins it).
//
// `AppRuntime::start` makes and owns real ones; tests build one over
// executors they own. Commands reach it as `CommandContext::runtime`.
#pragma once

#include <cstddef>
#include <memory>

#include "core/executor.h"
#include "core/timer_queue.h"
#include "platform/shell.h"
#include "services/dictation/dictation_run.h"

namespace quirn {

struct RuntimeOptions {
  size_t workers = 0;       // 0: the number of hardware threads, at least 2
  size_t slow_workers = 0;  // 0: the number of hardware threads, at least 4
  size_t cue_threads = 4;   // sound cues, each of which may pause between steps
};

class AppRuntime {
 public:
  // A task pool, a real-time timer queue over it, the slow lane's pool and a
  // pool of cue threads, all owned and stopped by this object.
  static std::unique_ptr<AppRuntime> start(RuntimeOptions options = {});

  // Over executors the caller owns and stops; stop_tasks() and join_cues()
  // then do nothing. Without `slow_lane`, slow calls run on `tasks`; without
  // `delivery_lane`, deliveries run on the slow lane; without `keyring_lane`,
  // keyring calls run on the delivery lane.
  AppRuntime(Executor& tasks, TimerQueue& timers, Executor& blocking, Executor& cue_threads);
  AppRuntime(Executor& tasks, Executor& slow_lane, TimerQueue& timers, Executor& blocking, Executor& cue_threads);
  AppRuntime(Executor& tasks, Executor& slow_lane, Executor& delivery_lane, TimerQueue& timers, Executor& blocking,
             Executor& cue_threads);
  AppRuntime(Executor& tasks, Executor& slow_lane, Executor& delivery_lane, Executor& keyring_lane, TimerQueue& timers,
             Executor& blocking, Executor& cue_threads);
  // stop_tasks(), then join_cues().
  ~AppRuntime();
  AppRuntime(const AppRuntime&) = delete;
  AppRuntime& operator=(const AppRuntime&) = delete;

  Executor& tasks() { return tasks_; }
  Executor& slow_lane() { return slow_lane_; }
  Executor& delivery_lane() { return delivery_lane_; }
  Executor& keyring_lane() { return keyring_lane_; }
  TimerQueue& timers() { return timers_; }
  Executor& blocking() { return blocking_; }
  Executor& cue_threads() { return cue_threads_; }
  // What the recording controller runs on, reporting through `shell`.
  DictationRuntime dictation(Shell& shell) { return {shell, tasks_, blocking_, keyring_lane_, timers_}; }

  // Waits for every task, including those they post; then stops the timer
  // queue (nothing delayed starts any more) and waits for what was already
  // due. Safe to call more than once.
  void stop_tasks();
  // Waits for every sound cue already started.
  void join_cues();

 private:
  struct Owned;
  explicit AppRuntime(std::unique_ptr<Owned> owned);

  std::unique_ptr<Owned> owned_;
  Executor& tasks_;
  Executor& slow_lane_;
  Executor& delivery_lane_;
  Executor& keyring_lane_;
  TimerQueue& timers_;
  Executor& blocking_;
  Executor& cue_threads_;
};

}  // namespace quirn
