// Waiting for blocking work for a limited time only. The work runs on a
// worker of `workers` (threads nobody joins); the caller waits until it ends
// or until `limit` has passed on `timers`, whichever comes first. When the
// limit comes first the work's stop token is requested, the caller goes on at
// once, and the work's result, whenever it comes, is dropped. Nothing ever
// waits for abandoned work, not even a destructor: it owns its state jointly
// with the caller, so it must only use what it owns or what outlives it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/executor.h"
#include "core/timer_queue.h"

namespace quirn {

// Nothing when the limit passed first; otherwise the work's result (an
// exception it threw becomes the error with its text).
template <typename V>
std::optional<std::expected<V, std::string>> call_with_time_limit(
    Executor& workers, TimerQueue& timers, std::chrono::milliseconds limit,
    std::function<std::expected<V, std::string>(std::stop_token)> work) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::expected<V, std::string>> result;  // guarded by mutex
    bool expired = false;                                 // guarded by mutex
    std::stop_source stop;
  };
  auto slot = std::make_shared<Slot>();
  auto timer = timers.schedule(limit, [slot] {
    {
      std::lock_guard lock(slot->mutex);
      slot->expired = true;
    }
    slot->changed.notify_all();
  });
  workers.post([slot, work = std::move(work)] {
    std::expected<V, std::string> result = std::unexpected(std::string("unknown error"));
    try {
      result = work(slot->stop.get_token());
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
    }
    slot->changed.notify_all();
  });

  std::unique_lock lock(slot->mutex);
  slot->changed.wait(lock, [&] { return slot->result.has_value() || slot->expired; });
  if (slot->result) {
    auto result = std::move(slot->result);
    lock.unlock();
    timer.cancel();
    return result;
  }
  lock.unlock();
  slot->stop.request_stop();
  return std::nullopt;
}

}  // namespace quirn
