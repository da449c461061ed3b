/*
 * Captures the focused window and activates it again later. The capture stores a Target in the
 * shared block, and the other methods read or reset it under the same mutex. A stored Target with
 * window id 0 is not the same as no Target: the first makes a restore succeed quietly, the second
 * makes it fail.
 */
#include "services/delivery/focus_tracker.h"

#include "core/log.h"
#include "core/thread_annotations.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::services::focus_tracker";
}

FocusTracker::FocusTracker(std::shared_ptr<WindowSystem> windows)
    : windows_(std::move(windows)), shared_(std::make_shared<Shared>()) {}

std::expected<WindowInfo, FocusError> FocusTracker::capture_pre_recording_focus() {
  QLOG_INFO(TARGET, "Capturing pre-recording focus");
  auto active = windows_->active_window();
  if (!active) return std::unexpected(FocusError::active_window_failed(active.error()));

  // Keeps its defaults when no window has the focus. Storing it even then replaces an older
  // target, so a later restore does not raise a window from an earlier capture.
  Target target;
  if (*active) {
    const ActiveWindow& w = **active;
    target.info = WindowInfo{w.app_name, w.title, w.process_id};
    target.window_id = w.id;
  }
  QLOG_DEBUG(TARGET, "Captured window: {}", target.info.debug());
  MutexLock lock(shared_->mutex);
  shared_->target = target;
  return target.info;
}

std::expected<void, FocusError> FocusTracker::focus_target_window() {
  MutexLock lock(shared_->mutex);
  if (!shared_->target) return std::unexpected(FocusError::no_window_captured());
  // This reference points into the shared state and is valid only while the lock is held.
  const Target& target = *shared_->target;
  if (target.window_id == 0) return {};  // nothing had the focus: nothing to bring back
  if (auto done = windows_->activate_window(target.window_id); !done) {
    QLOG_WARN(TARGET, "Failed to focus window via EWMH: {}", done.error());
    return {};
  }
  QLOG_DEBUG(TARGET, "Focused target window: {}", target.info.app_name);
  return {};
}

std::optional<WindowInfo> FocusTracker::get_target_window() const {
  MutexLock lock(shared_->mutex);
  if (!shared_->target) return std::nullopt;
  return shared_->target->info;
}

void FocusTracker::clear() {
  MutexLock lock(shared_->mutex);
  shared_->target.reset();
}

}  // namespace quirn
