// Work that callers share while it is pending, each waiting with a bound of
// its own: a caller that comes while a run is queued or running waits for
// that run's result instead of queueing another, so work that may wait on a
// person (a keyring's unlock prompt) asks them once however many callers
// come and go meanwhile.
//
// A run that every caller stopped waiting for before it began does not run;
// one that has begun runs to its end, and its result serves whoever waits
// for it then, including callers that came after the others left. A run
// that has ended serves nobody more: the next caller starts a new one. At
// most one run is queued or running at a time, however many callers give up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/executor.h"
#include "core/thread_annotations.h"
#include "core/timer_queue.h"

namespace quirn {

template <typename T>
class SharedCall {
 public:
  // The result of the pending run, or of `work` posted to `executor` when no
  // run is pending (a caller that joins a run has its own `work` dropped);
  // nothing once `limit` has passed on `timers` without one. A throw from
  // the run is thrown here, to every caller that waited for it. The timer's
  // task needs a free thread of the timer queue's executor to fire. `work`
  // must only use what it owns or what outlives the executor.
  std::optional<T> call_within(Executor& executor, TimerQueue& timers, std::chrono::milliseconds limit,
                               std::function<T()> work) EXCLUDES(mutex_) {
    std::shared_ptr<Run> run;
    bool start = false;
    {
      MutexLock lock(mutex_);
      if (pending_) {
        MutexLock run_lock(pending_->mutex);
        if (!pending_->ended) {
          ++pending_->waiting;
          run = pending_;
        }
      }
      if (!run) {
        run = std::make_shared<Run>();
        MutexLock run_lock(run->mutex);
        run->waiting = 1;
        pending_ = run;
        start = true;
      }
    }

    // Set by this caller's timer only; read under the run's lock.
    auto expired = std::make_shared<bool>(false);
    auto timer = timers.schedule(limit, [run, expired] {
      {
        MutexLock lock(run->mutex);
        *expired = true;
      }
      run->changed.notify_all();
    });
    if (start) executor.post([run, work = std::move(work)] { perform(*run, work); });

    UniqueLock lock(run->mutex);
    run->changed.wait(lock.native(), [&]() REQUIRES(run->mutex) { return run->ended || *expired; });
    --run->waiting;
    if (!run->ended) return std::nullopt;
    std::optional<T> result = run->result;
    std::exception_ptr thrown = run->thrown;
    lock.unlock();
    timer.cancel();
    if (thrown) std::rethrow_exception(thrown);
    return result;
  }

 private:
  struct Run {
    Mutex mutex;
    std::condition_variable changed;
    int waiting GUARDED_BY(mutex) = 0;  // callers still waiting for it
    // Ran, or found nobody waiting when its turn came (then it holds nothing,
    // and nobody is left to read it).
    bool ended GUARDED_BY(mutex) = false;
    std::optional<T> result GUARDED_BY(mutex);
    std::exception_ptr thrown GUARDED_BY(mutex);
  };

  static void perform(Run& run, const std::function<T()>& work) {
    {
      MutexLock lock(run.mutex);
      if (run.waiting == 0) {
        run.ended = true;
        return;
      }
    }
    std::optional<T> result;
    std::exception_ptr thrown;
    try {
      result.emplace(work());
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      MutexLock lock(run.mutex);
      run.result = std::move(result);
      run.thrown = thrown;
      run.ended = true;
    }
    run.changed.notify_all();
  }

  Mutex mutex_;
  std::shared_ptr<Run> pending_ GUARDED_BY(mutex_);  // the latest run; it may have ended
};

}  // namespace quirn
