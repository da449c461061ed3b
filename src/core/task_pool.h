// A fixed set of worker threads running posted tasks in FIFO order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/executor.h"
#include "core/thread_annotations.h"

namespace quirn {

class TaskPool : public Executor {
 public:
  explicit TaskPool(size_t threads);
  // Runs every task already posted, then joins the workers.
  ~TaskPool() override;

  void post(std::function<void()> task) override;
  // Blocks until no task is queued or running.
  void wait_idle();

 private:
  void worker();

  Mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  size_t running_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> workers_;
};

}  // namespace quirn
