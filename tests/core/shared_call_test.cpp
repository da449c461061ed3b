#include "core/shared_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/task_pool.h"
#include "support/manual_executor.h"
#include "support/patience.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
using testing::ManualExecutor;
using testing::PATIENCE;

constexpr milliseconds LIMIT{5000};

// Callers on threads of their own, a lane the test runs by hand, and time
// that moves only when told.
class SharedCallTest : public ::testing::Test {
 protected:
  // One caller, whose `work` counts its runs and answers `answer`.
  std::future<std::optional<std::string>> call(Executor& lane, std::string answer) {
    return std::async(std::launch::async, [this, &lane, answer] {
      return shared.call_within(lane, timers, LIMIT, [this, answer] {
        ++runs;
        return answer;
      });
    });
  }
  // Waits until `n` callers wait with their bound (their timers are set).
  void wait_for_waiting(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (timers.pending() != n) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "callers waiting: " << timers.pending();
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  InlineExecutor inline_executor;
  ManualTimerQueue timers{inline_executor};
  ManualExecutor lane;
  SharedCall<std::string> shared;
  std::atomic<int> runs{0};
};

TEST_F(SharedCallTest, CallersThatComeWhileARunIsPendingShareIt) {
  auto first = call(lane, "first");
  wait_for_waiting(1);
  auto second = call(lane, "second");
  wait_for_waiting(2);
  EXPECT_EQ(lane.pending(), 1u);

  lane.run_all();
  EXPECT_EQ(first.get(), "first");
  EXPECT_EQ(second.get(), "first");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(timers.pending(), 0u);  // both bounds cancelled

  // Once it has ended, the next caller starts a run of its own.
  auto third = call(lane, "third");
  wait_for_waiting(1);
  lane.run_all();
  EXPECT_EQ(third.get(), "third");
  EXPECT_EQ(runs, 2);
}

TEST_F(SharedCallTest, ARunEveryCallerLeftBeforeItBeganDoesNotRun) {
  auto gone = call(lane, "gone");
  wait_for_waiting(1);
  timers.advance(LIMIT);
  EXPECT_EQ(gone.get(), std::nullopt);
  lane.run_all();
  EXPECT_EQ(runs, 0);

  // A caller that comes before the lane reaches the run keeps it: still one run.
  auto left = call(lane, "left");
  wait_for_waiting(1);
  timers.advance(LIMIT);
  EXPECT_EQ(left.get(), std::nullopt);
  auto kept = call(lane, "kept");
  wait_for_waiting(1);
  EXPECT_EQ(lane.pending(), 1u);
  lane.run_all();
  EXPECT_EQ(kept.get(), "left");
  EXPECT_EQ(runs, 1);
}

TEST_F(SharedCallTest, ARunThatBeganServesWhoeverComesBeforeItEnds) {
  TaskPool real_lane(1);
  std::promise<void> began, finish;
  auto finished = finish.get_future().share();
  auto blocked = std::async(std::launch::async, [&] {
    return shared.call_within(real_lane, timers, LIMIT, [&] {
      ++runs;
      began.set_value();
      finished.wait();  // as a keyring waits on its unlock prompt
      return std::string("unlocked");
    });
  });
  began.get_future().wait();
  wait_for_waiting(1);
  timers.advance(LIMIT);
  EXPECT_EQ(blocked.get(), std::nullopt);

  auto later = call(real_lane, "later");
  wait_for_waiting(1);
  finish.set_value();
  EXPECT_EQ(later.get(), "unlocked");
  real_lane.wait_idle();
  EXPECT_EQ(runs, 1);
}

TEST_F(SharedCallTest, AThrowReachesEveryCallerThatWaited) {
  auto throwing = [this] {
    return std::async(std::launch::async, [this] {
      return shared.call_within(lane, timers, LIMIT, []() -> std::string { throw std::runtime_error("no bus"); });
    });
  };
  auto first = throwing();
  wait_for_waiting(1);
  auto second = throwing();
  wait_for_waiting(2);
  lane.run_all();
  EXPECT_THROW(first.get(), std::runtime_error);
  EXPECT_THROW(second.get(), std::runtime_error);
}

}  // namespace
}  // namespace quirn
