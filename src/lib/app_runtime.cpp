/*
 * Holds the executors and timer queue the backend runs on, either created here or borrowed from
 * the caller. Both kinds are reached through the same references, but only owned ones are waited
 * for and stopped. Destruction drains the tasks first, then the cue threads.
 */
#include "lib/app_runtime.h"

#include <algorithm>
#include <thread>

#include "core/detached_executor.h"
#include "core/task_pool.h"

namespace quirn {

struct AppRuntime::Owned {
  Owned(size_t workers, size_t cues) : pool(workers), timers(pool), cue_threads(cues) {}
  // Declared so that the timer queue stops before the pool it posts to ends.
  TaskPool pool;
  ThreadTimerQueue timers;
  TaskPool cue_threads;
};

std::unique_ptr<AppRuntime> AppRuntime::start(RuntimeOptions options) {
  // 0 means one worker per hardware thread, but at least 2: a single core gives 2, and so does an
  // unknown count, reported as 0.
  size_t workers = options.workers ? options.workers : std::max<size_t>(2, std::thread::hardware_concurrency());
  return std::unique_ptr<AppRuntime>(
      new AppRuntime(std::make_unique<Owned>(workers, std::max<size_t>(1, options.cue_threads))));
}

AppRuntime::AppRuntime(std::unique_ptr<Owned> owned)
    : owned_(std::move(owned)),
      tasks_(owned_->pool),
      timers_(owned_->timers),
      blocking_(DetachedThreadExecutor::instance()),
      cue_threads_(owned_->cue_threads) {}

// owned_ stays null here, so stop_tasks and join_cues do nothing; the caller must keep all four
// objects alive longer than this one.
AppRuntime::AppRuntime(Executor& tasks, TimerQueue& timers, Executor& blocking, Executor& cue_threads)
    : tasks_(tasks), timers_(timers), blocking_(blocking), cue_threads_(cue_threads) {}

AppRuntime::~AppRuntime() {
  stop_tasks();
  join_cues();
}

void AppRuntime::stop_tasks() {
  if (!owned_) return;
  // A dictation still running finishes; nothing delayed starts any more.
  owned_->pool.wait_idle();
  owned_->timers.stop();
  // A timer may have posted work between the first wait and the stop; this wait finishes it.
  owned_->pool.wait_idle();
}

void AppRuntime::join_cues() {
  if (owned_) owned_->cue_threads.wait_idle();
}

}  // namespace quirn
