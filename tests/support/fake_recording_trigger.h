// Records the presses and releases that reach the recording controller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "services/dictation/recording_trigger.h"

namespace quirn::testing {

class FakeRecordingTrigger : public RecordingTrigger {
 public:
  void on_hotkey_down(const std::string& mode) override { record("down " + mode); }
  void on_hotkey_up() override { record("up"); }

  // "down transcribe", "up", ... in call order.
  std::vector<std::string> calls() const {
    MutexLock lock(mutex_);
    return calls_;
  }
  void clear() {
    MutexLock lock(mutex_);
    calls_.clear();
  }
  // Waits until at least `count` calls arrived or `timeout` passed; returns the calls.
  std::vector<std::string> wait_for(size_t count, std::chrono::milliseconds timeout) const {
    UniqueLock lock(mutex_);
    changed_.wait_for(lock.native(), timeout, [&]() REQUIRES(mutex_) { return calls_.size() >= count; });
    return calls_;
  }

 private:
  void record(std::string call) {
    {
      MutexLock lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  mutable Mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_ GUARDED_BY(mutex_);
};

}  // namespace quirn::testing
