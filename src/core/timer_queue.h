// Delayed tasks: `schedule` hands a task to an executor once a delay has
// passed, unless it was cancelled first. ThreadTimerQueue keeps real time on
// a thread of its own; ManualTimerQueue keeps virtual time that tests move
// forward. The timer thread only waits and posts: tasks always run on the
// executor, never on the thread that keeps the time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/executor.h"
#include "core/thread_annotations.h"

namespace quirn {

// One scheduled task. Copies share it; an empty handle cancels nothing.
class TimerHandle {
 public:
  TimerHandle() = default;

  // Keeps the task from starting: true when it had not started yet (it never
  // will now, and its captures are released here), false when it had already
  // started, was cancelled before, or the handle is empty. A task that has
  // already started runs to its end.
  bool cancel();

 private:
  friend class TimerQueue;
  struct Timer {
    Mutex mutex;
    std::function<void()> task GUARDED_BY(mutex);  // empty once claimed
    bool claimed GUARDED_BY(mutex) = false;        // started or cancelled
  };
  explicit TimerHandle(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
  std::shared_ptr<Timer> timer_;
};

class TimerQueue {
 public:
  virtual ~TimerQueue() = default;
  // Posts `task` to the queue's executor once `delay` has passed (a delay of
  // zero or less: at the next tick). Any thread may call it.
  virtual TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;

 protected:
  using Timer = TimerHandle::Timer;
  static TimerHandle make_handle(std::shared_ptr<Timer> timer) { return TimerHandle(std::move(timer)); }
  static std::shared_ptr<Timer> make_timer(std::function<void()> task);
  // Posts the timer's task to `executor`; it runs there unless cancelled in
  // the meantime.
  static void post_due(Executor& executor, std::shared_ptr<Timer> timer);
};

// Real time: one thread sleeps until the earliest task is due.
class ThreadTimerQueue : public TimerQueue {
 public:
  // `executor` must outlive the queue (or its stop()) and must run tasks on
  // threads of its own (not inline: the timer thread posts with its lock held).
  explicit ThreadTimerQueue(Executor& executor);
  // stop(), then joins the thread.
  ~ThreadTimerQueue() override;

  TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> task) override;

  // Drops every task not yet due and ends the thread; a task scheduled later
  // is dropped at once. Safe to call more than once. After it returns the
  // queue posts nothing more, so the executor may then be drained and
  // destroyed while the queue object still exists.
  void stop();

 private:
  using Due = std::pair<std::chrono::steady_clock::time_point, uint64_t>;  // time, then scheduling order
  void run();

  Executor& executor_;
  Mutex mutex_;
  std::condition_variable changed_;
  std::map<Due, std::shared_ptr<Timer>> timers_ GUARDED_BY(mutex_);
  uint64_t next_sequence_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// Virtual time for tests: nothing is due until advance() says so.
class ManualTimerQueue : public TimerQueue {
 public:
  // `clock`, when given, moves forward with the queue's time.
  explicit ManualTimerQueue(Executor& executor, ManualClock* clock = nullptr);

  TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> task) override;

  // Moves time forward by `by`, posting each task that falls due in due order
  // (equal times in scheduling order) with time standing at its due moment;
  // a task that schedules another falling due within `by` sees it posted too
  // (when the executor runs tasks inline).
  void advance(std::chrono::milliseconds by);

  // Virtual time since construction.
  std::chrono::milliseconds now() const;
  // Tasks neither posted nor cancelled yet.
  size_t pending() const;

 private:
  using Due = std::pair<int64_t, uint64_t>;  // ms, then scheduling order

  Executor& executor_;
  ManualClock* clock_;
  mutable Mutex mutex_;
  int64_t now_ms_ GUARDED_BY(mutex_) = 0;
  uint64_t next_sequence_ GUARDED_BY(mutex_) = 0;
  std::map<Due, std::shared_ptr<Timer>> timers_ GUARDED_BY(mutex_);
};

}  // namespace quirn
