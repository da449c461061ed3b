// An executor that only queues: the test decides when (and whether) each
// posted task runs, on the test's own thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "core/executor.h"

namespace quirn::testing {

class ManualExecutor : public Executor {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  size_t pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs the oldest queued task; false when there is none.
  bool run_next() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  void run_all() {
    while (run_next()) {
    }
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

}  // namespace quirn::testing
