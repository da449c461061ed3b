// What a fake was asked, in call order, from any thread: one text per call
// ("query", "register Alt+Ctrl+K", ...), each with the clock's monotonic time
// when the log has a clock. Every fake records its calls here.
//
// The log is bounded, as the fakes also serve a long-running host: past
// MAX_CALLS calls or MAX_BYTES of text the oldest calls are dropped (the
// newest is always kept).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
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

  static constexpr size_t MAX_CALLS = 10'000;
  static constexpr size_t MAX_BYTES = size_t{16} << 20;

  explicit CallLog(const Clock* clock = nullptr) : clock_(clock) {}

  void add(std::string what) {
    int64_t at = 0;
    if (clock_)
      at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonic().time_since_epoch()).count();
    MutexLock lock(mutex_);
    bytes_ += what.size();
    calls_.push_back({at, std::move(what)});
    while (calls_.size() > 1 && (calls_.size() > MAX_CALLS || bytes_ > MAX_BYTES)) {
      bytes_ -= calls_.front().what.size();
      calls_.pop_front();
    }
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
    return {calls_.begin(), calls_.end()};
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
    bytes_ = 0;
  }

 private:
  const Clock* clock_;
  mutable Mutex mutex_;
  std::deque<Call> calls_ GUARDED_BY(mutex_);
  size_t bytes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace quirn
