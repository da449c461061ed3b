#include "services/dictation/queued_trigger.h"

#include <gtest/gtest.h>

#include <future>

#include "support/fake_recording_trigger.h"

namespace quirn {
namespace {

using Strings = std::vector<std::string>;

// A press that takes as long as the sound server makes it: held until the
// test lets it go.
class StuckTrigger : public testing::FakeRecordingTrigger {
 public:
  void on_hotkey_down(const std::string& mode) override {
    go_.wait();
    FakeRecordingTrigger::on_hotkey_down(mode);
  }
  std::promise<void> release;

 private:
  std::shared_future<void> go_ = release.get_future().share();
};

TEST(QueuedTrigger, TheKeyThreadNeverWaitsAndTheOrderIsKept) {
  StuckTrigger target;
  QueuedTrigger queued(target);
  // All of these return while the first press is still stuck.
  queued.on_hotkey_down("transcribe");
  queued.on_hotkey_up();
  queued.on_hotkey_down("prompt_refine");
  queued.on_hotkey_up();
  EXPECT_TRUE(target.calls().empty());

  target.release.set_value();
  queued.wait_idle();
  EXPECT_EQ(target.calls(), (Strings{"down transcribe", "up", "down prompt_refine", "up"}));
}

TEST(QueuedTrigger, WhatWasQueuedIsHandledBeforeItGoes) {
  testing::FakeRecordingTrigger target;
  {
    QueuedTrigger queued(target);
    queued.on_hotkey_down("transcribe");
    queued.on_hotkey_up();
  }
  EXPECT_EQ(target.calls(), (Strings{"down transcribe", "up"}));
}

}  // namespace
}  // namespace quirn
