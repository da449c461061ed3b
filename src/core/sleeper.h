// Pauses on the calling thread. Services that wait a fixed time between steps
// take a Sleeper so tests can run those steps in virtual time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/thread_annotations.h"

namespace quirn {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Returns after `duration` has passed (on this sleeper's time line).
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// Real sleeping. The process-wide instance is never destroyed, so detached
// threads may keep using it until the process ends.
class ThreadSleeper : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
  static ThreadSleeper& instance();
};

// Virtual time: each sleep moves a ManualClock forward at once and then runs
// the actions scheduled up to the new time, in time order. Tests use the
// actions to change the world "while" a service sleeps.
class ManualSleeper : public Sleeper {
 public:
  explicit ManualSleeper(ManualClock& clock) : clock_(clock) {}

  void sleep_for(std::chrono::milliseconds duration) override;

  // Runs `action` once the clock's monotonic time reaches `when` (measured
  // from the clock's monotonic zero).
  void at(std::chrono::milliseconds when, std::function<void()> action);
  // The clock's monotonic time in milliseconds.
  int64_t now_ms() const;
  // Every sleep so far, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  struct Scheduled {
    int64_t at_ms;
    std::function<void()> action;
  };
  ManualClock& clock_;
  mutable Mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_ GUARDED_BY(mutex_);
  std::vector<Scheduled> scheduled_ GUARDED_BY(mutex_);
};

}  // namespace quirn
