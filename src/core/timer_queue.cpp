#include "core/timer_queue.h"

#include <algorithm>

#include "core/thread_annotations.h"

namespace quirn {

bool TimerHandle::cancel() {
  if (!timer_) return false;
  std::function<void()> released;
  {
    MutexLock lock(timer_->mutex);
    if (timer_->claimed) return false;
    timer_->claimed = true;
    released = std::move(timer_->task);
  }
  return true;  // `released` drops the captures outside the lock
}

std::shared_ptr<TimerQueue::Timer> TimerQueue::make_timer(std::function<void()> task) {
  auto timer = std::make_shared<Timer>();
  MutexLock lock(timer->mutex);
  timer->task = std::move(task);
  return timer;
}

void TimerQueue::post_due(Executor& executor, std::shared_ptr<Timer> timer) {
  {
    // A timer cancelled while waiting is not worth a trip through the executor.
    MutexLock lock(timer->mutex);
    if (timer->claimed) return;
  }
  executor.post([timer = std::move(timer)] {
    std::function<void()> task;
    {
      MutexLock lock(timer->mutex);
      if (timer->claimed) return;
      timer->claimed = true;
      task = std::move(timer->task);
    }
    task();
  });
}

ThreadTimerQueue::ThreadTimerQueue(Executor& executor) : executor_(executor) {
  thread_ = std::thread([this] { run(); });
}

ThreadTimerQueue::~ThreadTimerQueue() {
  stop();
  if (thread_.joinable()) thread_.join();
}

TimerHandle ThreadTimerQueue::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = make_timer(std::move(task));
  auto handle = make_handle(timer);
  {
    MutexLock lock(mutex_);
    if (stopping_) {
      handle.cancel();
      return handle;
    }
    timers_.emplace(Due{std::chrono::steady_clock::now() + delay, next_sequence_++}, std::move(timer));
  }
  changed_.notify_one();
  return handle;
}

void ThreadTimerQueue::stop() {
  std::map<Due, std::shared_ptr<Timer>> dropped;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    dropped.swap(timers_);
  }
  changed_.notify_one();
  // Wait until the thread can post nothing more; it may be posting a due
  // task right now.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ThreadTimerQueue::run() {
  UniqueLock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      changed_.wait(lock.native());
      continue;
    }
    auto due_at = timers_.begin()->first.first;
    if (std::chrono::steady_clock::now() < due_at) {
      changed_.wait_until(lock.native(), due_at);
      continue;
    }
    auto timer = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // Posting under the lock keeps stop() from returning while a task is on
    // its way to the executor.
    post_due(executor_, std::move(timer));
  }
}

ManualTimerQueue::ManualTimerQueue(Executor& executor, ManualClock* clock) : executor_(executor), clock_(clock) {}

TimerHandle ManualTimerQueue::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = make_timer(std::move(task));
  MutexLock lock(mutex_);
  timers_.emplace(Due{now_ms_ + std::max<int64_t>(delay.count(), 0), next_sequence_++}, timer);
  return make_handle(std::move(timer));
}

void ManualTimerQueue::advance(std::chrono::milliseconds by) {
  int64_t target;
  {
    MutexLock lock(mutex_);
    target = now_ms_ + by.count();
  }
  for (;;) {
    std::shared_ptr<Timer> timer;
    {
      MutexLock lock(mutex_);
      if (timers_.empty() || timers_.begin()->first.first > target) break;
      int64_t step = timers_.begin()->first.first - now_ms_;
      if (step > 0) {
        now_ms_ += step;
        if (clock_) clock_->advance(std::chrono::milliseconds(step));
      }
      timer = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    // Posted without the lock: an inline executor runs the task here, and it
    // may schedule more.
    post_due(executor_, std::move(timer));
  }
  MutexLock lock(mutex_);
  if (target > now_ms_) {
    if (clock_) clock_->advance(std::chrono::milliseconds(target - now_ms_));
    now_ms_ = target;
  }
}

std::chrono::milliseconds ManualTimerQueue::now() const {
  MutexLock lock(mutex_);
  return std::chrono::milliseconds(now_ms_);
}

size_t ManualTimerQueue::pending() const {
  MutexLock lock(mutex_);
  size_t count = 0;
  for (const auto& [due, timer] : timers_) {
    MutexLock timer_lock(timer->mutex);
    if (!timer->claimed) ++count;
  }
  return count;
}

}  // namespace quirn
