// A RecordingTrigger that hands presses and releases to another trigger on a
// thread of its own, in the order they came, so that the thread that reports
// keys (the X event thread) never waits for what a press does: remembering
// the focused window, the start cue, the microphone and the tray all talk to
// other processes.
#pragma once

#include <string>

#include "core/task_pool.h"
#include "services/dictation/recording_trigger.h"

namespace quirn {

class QueuedTrigger : public RecordingTrigger {
 public:
  // `target` must outlive this object.
  explicit QueuedTrigger(RecordingTrigger& target);
  // Runs the presses and releases already queued, then ends the thread.
  ~QueuedTrigger() override = default;

  void on_hotkey_down(const std::string& mode) override;
  void on_hotkey_up() override;

  // Blocks until every press and release queued so far has been handled.
  void wait_idle() { thread_.wait_idle(); }

 private:
  RecordingTrigger& target_;
  TaskPool thread_{1};
};

}  // namespace quirn
