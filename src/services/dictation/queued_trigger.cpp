/*
 * Posts presses and releases to a single worker thread, which calls the target.
 */
#include "services/dictation/queued_trigger.h"

namespace quirn {

QueuedTrigger::QueuedTrigger(RecordingTrigger& target) : target_(target) {}

void QueuedTrigger::on_hotkey_down(const std::string& mode) {
  // The mode is copied, since the caller's string may be gone when the task runs.
  thread_.post([this, mode] { target_.on_hotkey_down(mode); });
}

void QueuedTrigger::on_hotkey_up() {
  thread_.post([this] { target_.on_hotkey_up(); });
}

}  // namespace quirn
