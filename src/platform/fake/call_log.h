// What a fake was asked, in call order, from any thread: one text per call
// ("query", "register Alt+Ctrl+K", ...), each with the clock's monotonic time
// when the log has a clock. Every fake records its calls here.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace quirn {

class CallLog {
 public:
  struct Call {
    int64_t at_ms;     // the clock's monotonic time in ms, 0 without a clock
    std::string what;  // the call as text
    bool operator==(const Call&) const = default;
  };

  explicit CallLog(const Clock* clock = nullptr) : clock_(clock) {}

  void add(std::string what) {
    int64_t at = 0;
    if (clock_)
      at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonic().time_since_epoch()).count();
    MutexLock lock(mutex_);
    calls_.push_back({at, std::move(what)});
  }

  // The texts, in call order.
  std::vector<std::string> calls() const {
    MutexLock lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.what);
    return out;
  }
  // The calls with their times, in call order.
  std::vector<Call> entries() const {
    MutexLock lock(mutex_);
    return calls_;
  }
  size_t count(std::string_view what) const {
    MutexLock lock(mutex_);
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.what == what; }));
  }
  bool empty() const {
    MutexLock lock(mutex_);
    return calls_.empty();
  }
  void clear() {
    MutexLock lock(mutex_);
    calls_.clear();
  }

 private:
  const Clock* clock_;
  mutable Mutex mutex_;
  std::vector<Call> calls_ GUARDED_BY(mutex_);
};

}  // namespace quirn
