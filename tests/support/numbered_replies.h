// Replies collected by request number from any thread, with a bounded wait
// for each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "dispatch/command_registry.h"
#include "support/patience.h"

namespace quirn::testing {

class NumberedReplies {
 public:
  void add(int n, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.emplace(n, std::move(reply));
    changed_.notify_all();
  }
  // Where the reply of request `n` goes.
  std::function<void(Reply)> slot(int n) {
    return [this, n](Reply r) { add(n, std::move(r)); };
  }
  // The reply of request `n`; nothing when none came within `bound`.
  std::optional<Reply> wait(int n, std::chrono::seconds bound = PATIENCE) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [&] { return replies_.contains(n); })) return std::nullopt;
    return replies_.at(n);
  }
  bool has(int n) {
    std::lock_guard lock(mutex_);
    return replies_.contains(n);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Reply> replies_;  // guarded by mutex_
};

}  // namespace quirn::testing
