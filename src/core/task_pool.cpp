#include "core/task_pool.h"

#include <exception>

#include "core/log.h"
#include "core/thread_annotations.h"

namespace quirn {

TaskPool::TaskPool(size_t threads) {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { worker(); });
}

TaskPool::~TaskPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    MutexLock lock(mutex_);
    queue_.push_back(std::move(task));
  }
  work_ready_.notify_one();
}

void TaskPool::wait_idle() {
  UniqueLock lock(mutex_);
  idle_.wait(lock.native(), [this]() REQUIRES(mutex_) { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker() {
  UniqueLock lock(mutex_);
  while (true) {
    work_ready_.wait(lock.native(), [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      QLOG_ERROR("quirn_lib::runtime", "Task failed: {}", e.what());
    } catch (...) {
      QLOG_ERROR("quirn_lib::runtime", "Task failed with an unknown exception");
    }
    task = nullptr;  // release captures before reporting idle
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace quirn
