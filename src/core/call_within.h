// Work handed to another thread and waited for with a bound: call_within
// runs `work` on an executor and waits for its result or for a limit to pass
// on a timer queue, whichever comes first. At the limit the work's stop is
// requested and the caller goes on at once; the work's result, whenever it
// comes, is dropped. Nothing ever waits for abandoned work, so it must only
// use what it owns or what outlives the executor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/executor.h"
#include "core/thread_annotations.h"
#include "core/timer_queue.h"

namespace quirn {

// The result of `work`, or nothing once `limit` has passed on `timers`
// without one. A throw from `work` is thrown here. The timer's task needs a
// free thread of the timer queue's executor to fire.
template <typename T>
std::optional<T> call_within(Executor& executor, TimerQueue& timers, std::chrono::milliseconds limit,
                             std::function<T(std::stop_token)> work) {
  // Shared by the caller, the work and the timer: whichever is last frees it.
  struct Slot {
    Mutex mutex;
    std::condition_variable changed;
    std::optional<T> result GUARDED_BY(mutex);
    std::exception_ptr thrown GUARDED_BY(mutex);
    bool expired GUARDED_BY(mutex) = false;
    std::stop_source stop;
  };
  auto slot = std::make_shared<Slot>();
  auto timer = timers.schedule(limit, [slot] {
    {
      MutexLock lock(slot->mutex);
      slot->expired = true;
    }
    slot->changed.notify_all();
  });
  executor.post([slot, work = std::move(work)] {
    std::optional<T> result;
    std::exception_ptr thrown;
    try {
      result.emplace(work(slot->stop.get_token()));
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      MutexLock lock(slot->mutex);
      slot->result = std::move(result);
      slot->thrown = thrown;
    }
    slot->changed.notify_all();
  });

  UniqueLock lock(slot->mutex);
  slot->changed.wait(lock.native(),
                     [&]() REQUIRES(slot->mutex) { return slot->result || slot->thrown || slot->expired; });
  if (!slot->result && !slot->thrown) {
    lock.unlock();
    slot->stop.request_stop();
    return std::nullopt;
  }
  auto result = std::move(slot->result);
  auto thrown = slot->thrown;
  lock.unlock();
  timer.cancel();
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

}  // namespace quirn
