#include "core/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "core/task_pool.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;

TEST(ManualTimerQueue, RunsTasksInDueOrderAtTheirDueTime) {
  InlineExecutor inline_executor;
  ManualClock clock;
  ManualTimerQueue timers(inline_executor, &clock);
  std::vector<std::string> ran;
  timers.schedule(milliseconds(1500), [&] { ran.push_back("reset@" + std::to_string(timers.now().count())); });
  timers.schedule(milliseconds(500), [&] { ran.push_back("a@" + std::to_string(timers.now().count())); });
  timers.schedule(milliseconds(500), [&] { ran.push_back("b@" + std::to_string(timers.now().count())); });

  timers.advance(milliseconds(1499));
  EXPECT_EQ(ran, (std::vector<std::string>{"a@500", "b@500"}));
  EXPECT_EQ(timers.pending(), 1u);
  timers.advance(milliseconds(1));
  EXPECT_EQ(ran.back(), "reset@1500");
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_EQ(clock.now_unix_ms(), 1'700'000'000'000 + 1500);
}

TEST(ManualTimerQueue, TasksScheduledByTasksFallDueWithinTheSameAdvance) {
  InlineExecutor inline_executor;
  ManualTimerQueue timers(inline_executor);
  std::vector<int64_t> at;
  timers.schedule(milliseconds(100), [&] {
    at.push_back(timers.now().count());
    timers.schedule(milliseconds(100), [&] { at.push_back(timers.now().count()); });
  });
  timers.advance(milliseconds(250));
  EXPECT_EQ(at, (std::vector<int64_t>{100, 200}));
  EXPECT_EQ(timers.now(), milliseconds(250));
}

TEST(ManualTimerQueue, CancelledTaskNeverRunsAndReleasesItsCaptures) {
  InlineExecutor inline_executor;
  ManualTimerQueue timers(inline_executor);
  auto owned = std::make_shared<int>(7);
  bool ran = false;
  auto handle = timers.schedule(milliseconds(10), [&ran, owned] { ran = true; });
  owned.reset();
  EXPECT_TRUE(handle.cancel());
  EXPECT_FALSE(handle.cancel());
  timers.advance(milliseconds(20));
  EXPECT_FALSE(ran);
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_FALSE(TimerHandle().cancel());
}

TEST(ManualTimerQueue, CancelAfterTheTaskStartedReportsFalse) {
  InlineExecutor inline_executor;
  ManualTimerQueue timers(inline_executor);
  TimerHandle handle;
  bool cancelled_inside = true;
  handle = timers.schedule(milliseconds(1), [&] { cancelled_inside = handle.cancel(); });
  timers.advance(milliseconds(1));
  EXPECT_FALSE(cancelled_inside);
}

TEST(ThreadTimerQueue, PostsDueTasksToTheExecutorInDueOrder) {
  TaskPool pool(1);
  ThreadTimerQueue timers(pool);
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> done;
  timers.schedule(milliseconds(30), [&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
    done.set_value();
  });
  timers.schedule(milliseconds(1), [&] {
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  auto cancelled = timers.schedule(milliseconds(5), [&] {
    std::lock_guard lock(mutex);
    order.push_back(99);
  });
  EXPECT_TRUE(cancelled.cancel());
  done.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ThreadTimerQueue, StopDropsPendingTasksAndLaterSchedules) {
  TaskPool pool(1);
  std::atomic<int> ran{0};
  {
    ThreadTimerQueue timers(pool);
    timers.schedule(std::chrono::hours(1), [&] { ++ran; });
    timers.stop();
    auto late = timers.schedule(milliseconds(0), [&] { ++ran; });
    EXPECT_FALSE(late.cancel());  // dropped: already claimed
  }
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace quirn
