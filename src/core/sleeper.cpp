#include "core/sleeper.h"

#include <algorithm>
#include <thread>

#include "core/thread_annotations.h"

namespace quirn {

void ThreadSleeper::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

ThreadSleeper& ThreadSleeper::instance() {
  static ThreadSleeper* sleeper = new ThreadSleeper;  // never destroyed: detached threads use it
  return *sleeper;
}

int64_t ManualSleeper::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(clock_.monotonic().time_since_epoch()).count();
}

void ManualSleeper::at(std::chrono::milliseconds when, std::function<void()> action) {
  MutexLock lock(mutex_);
  scheduled_.push_back({when.count(), std::move(action)});
}

std::vector<std::chrono::milliseconds> ManualSleeper::sleeps() const {
  MutexLock lock(mutex_);
  return sleeps_;
}

void ManualSleeper::sleep_for(std::chrono::milliseconds duration) {
  {
    MutexLock lock(mutex_);
    sleeps_.push_back(duration);
  }
  clock_.advance(duration);
  int64_t now = now_ms();
  for (;;) {
    // Actions run without the lock: they may schedule more or sleep.
    std::function<void()> next;
    {
      MutexLock lock(mutex_);
      auto due = std::min_element(scheduled_.begin(), scheduled_.end(),
                                  [](const Scheduled& a, const Scheduled& b) { return a.at_ms < b.at_ms; });
      if (due == scheduled_.end() || due->at_ms > now) break;
      next = std::move(due->action);
      scheduled_.erase(due);
    }
    next();
  }
}

}  // namespace quirn
