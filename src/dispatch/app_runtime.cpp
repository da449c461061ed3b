#include "dispatch/app_runtime.h"

#include <algorithm>
#include <thread>

#include "core/detached_executor.h"
#include "core/task_pool.h"

namespace quirn {

struct AppRuntime::Owned {
  Owned(size_t workers, size_t slow_workers, size_t cues)
      : pool(workers), slow_lane(slow_workers), delivery_lane(1), keyring_lane(1), timers(pool), cue_threads(cues) {}
  // Declared so that the timer queue stops before the pools it posts to end.
  TaskPool pool;
  TaskPool slow_lane;
  TaskPool delivery_lane;
  TaskPool keyring_lane;
  ThreadTimerQueue timers;
  TaskPool cue_threads;
};

std::unique_ptr<AppRuntime> AppRuntime::start(RuntimeOptions options) {
  size_t workers = options.workers ? options.workers : std::max<size_t>(2, std::thread::hardware_concurrency());
  size_t slow_workers =
      options.slow_workers ? options.slow_workers : std::max<size_t>(4, std::thread::hardware_concurrency());
  return std::unique_ptr<AppRuntime>(
      new AppRuntime(std::make_unique<Owned>(workers, slow_workers, std::max<size_t>(1, options.cue_threads))));
}

AppRuntime::AppRuntime(std::unique_ptr<Owned> owned)
    : owned_(std::move(owned)),
      tasks_(owned_->pool),
      slow_lane_(owned_->slow_lane),
      delivery_lane_(owned_->delivery_lane),
      keyring_lane_(owned_->keyring_lane),
      timers_(owned_->timers),
      blocking_(DetachedThreadExecutor::instance()),
      cue_threads_(owned_->cue_threads) {}

AppRuntime::AppRuntime(Executor& tasks, TimerQueue& timers, Executor& blocking, Executor& cue_threads)
    : AppRuntime(tasks, tasks, timers, blocking, cue_threads) {}

AppRuntime::AppRuntime(Executor& tasks, Executor& slow_lane, TimerQueue& timers, Executor& blocking,
                       Executor& cue_threads)
    : AppRuntime(tasks, slow_lane, slow_lane, timers, blocking, cue_threads) {}

AppRuntime::AppRuntime(Executor& tasks, Executor& slow_lane, Executor& delivery_lane, TimerQueue& timers,
                       Executor& blocking, Executor& cue_threads)
    : AppRuntime(tasks, slow_lane, delivery_lane, delivery_lane, timers, blocking, cue_threads) {}

AppRuntime::AppRuntime(Executor& tasks, Executor& slow_lane, Executor& delivery_lane, Executor& keyring_lane,
                       TimerQueue& timers, Executor& blocking, Executor& cue_threads)
    : tasks_(tasks),
      slow_lane_(slow_lane),
      delivery_lane_(delivery_lane),
      keyring_lane_(keyring_lane),
      timers_(timers),
      blocking_(blocking),
      cue_threads_(cue_threads) {}

AppRuntime::~AppRuntime() {
  stop_tasks();
  join_cues();
}

void AppRuntime::stop_tasks() {
  if (!owned_) return;
  // A dictation still running finishes; nothing delayed starts any more.
  // Slow calls, deliveries and keyring calls may post quick work and the
  // other way round.
  owned_->keyring_lane.wait_idle();
  owned_->slow_lane.wait_idle();
  owned_->delivery_lane.wait_idle();
  owned_->pool.wait_idle();
  owned_->timers.stop();
  owned_->pool.wait_idle();
  owned_->keyring_lane.wait_idle();
  owned_->slow_lane.wait_idle();
  owned_->delivery_lane.wait_idle();
}

void AppRuntime::join_cues() {
  if (owned_) owned_->cue_threads.wait_idle();
}

}  // namespace quirn
