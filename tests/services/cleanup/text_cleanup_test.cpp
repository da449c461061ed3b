/*
 * Runs clean_text against a fake cleaner and checks that every kind of answer maps to its outcome
 * and text. The cleanup runs on a worker while the test thread moves a manual clock, so the
 * one-second limit is reached without waiting for it. Each case builds its own executors, timers
 * and cleaner, so nothing carries over.
 */
#include "services/cleanup/text_cleanup.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "support/fake_dictation_services.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
using testing::CallTrace;
using testing::FakeTextCleaner;
using testing::ThreadPerTaskExecutor;

// Throws from inside the cleaner.
class ThrowingCleaner : public FakeTextCleaner {
 public:
  using FakeTextCleaner::FakeTextCleaner;
  // Only the local call is overridden, so a throwing case must not ask for the cloud. It also
  // records nothing in the trace.
  std::expected<std::string, std::string> cleanup_local(const CleanupRequest&, std::stop_token) override {
    throw std::runtime_error("model exploded");
  }
};

TEST(TextCleanup, EachAnswerEndsInItsOutcome) {
  struct Case {
    const char* name;
    // With neither set, the fake answers with the text in capitals, as in the first case.
    // Surrounding blanks are kept: " Fine. " comes back unchanged, and a blank answer is Empty but
    // still carries its text.
    std::optional<std::string> result, error;
    bool hold, cloud, throws;
    CleanupOutcome outcome;
    std::string text;
  } cases[] = {
      {"cleaned locally", std::nullopt, std::nullopt, false, false, false, CleanupOutcome::Cleaned, "HELLO THERE"},
      {"cleaned in the cloud", " Fine. ", std::nullopt, false, true, false, CleanupOutcome::Cleaned, " Fine. "},
      {"failed", std::nullopt, "Model not found.", false, false, false, CleanupOutcome::Failed, "Model not found."},
      {"failed by throwing", std::nullopt, std::nullopt, false, false, true, CleanupOutcome::Failed, "model exploded"},
      {"timed out", std::nullopt, std::nullopt, true, false, false, CleanupOutcome::TimedOut, ""},
      {"timed out in the cloud", std::nullopt, std::nullopt, true, true, false, CleanupOutcome::TimedOut, ""},
      {"empty", "", std::nullopt, false, false, false, CleanupOutcome::Empty, ""},
      {"blank", " \n", std::nullopt, false, true, false, CleanupOutcome::Empty, " \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallTrace trace;
    ThreadPerTaskExecutor workers;
    InlineExecutor timer_tasks;
    ManualTimerQueue timers(timer_tasks);
    auto cleaner = c.throws ? std::make_shared<ThrowingCleaner>(trace) : std::make_shared<FakeTextCleaner>(trace);
    cleaner->result = c.result;
    cleaner->error = c.error;
    cleaner->hold = c.hold;
    std::optional<CloudProvider> cloud;
    if (c.cloud) cloud = CloudProvider{"openai", "sk-1", "gpt"};

    // On its own thread, because clean_text does not return until there is an answer or the limit
    // passes, and this thread has to move the clock.
    auto pending = std::async(std::launch::async, [&] {
      return clean_text(cleaner, {"hello there", "general", "us", std::nullopt}, cloud, {workers, timers},
                        milliseconds(1000));
    });
    if (c.hold) {
      ASSERT_TRUE(cleaner->wait_until_held());
      // At 999 of 1000 ms the call must still be waiting, and one more millisecond ends it. The 50
      // ms wait is real time, to give a wrong early return a chance to show.
      timers.advance(milliseconds(999));
      EXPECT_EQ(pending.wait_for(milliseconds(50)), std::future_status::timeout);
      timers.advance(milliseconds(1));
    }
    auto result = pending.get();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.text, c.text);
    // The throwing cleaner leaves the trace empty, so at(0) would itself throw there.
    if (!c.throws) EXPECT_EQ(trace.calls().at(0).starts_with(c.cloud ? "cleanup.cloud" : "cleanup.local"), true);
    // An answer in time leaves no timer behind; an abandoned run is told to stop.
    if (c.hold) {
      // Release comes before join, since the worker is still held inside the cleaner and joining
      // it first would hang.
      cleaner->release();
      workers.join();
      EXPECT_TRUE(cleaner->saw_stop_request());
    } else {
      workers.join();
      EXPECT_EQ(timers.pending(), 0u);
    }
  }
}

}  // namespace
}  // namespace quirn
