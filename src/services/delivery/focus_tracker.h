// Remembers the window that had the focus when a recording started and brings
// it back to the front before the dictation is pasted.
//
// Copies of a tracker share one remembered target (behind one mutex). The
// target starts empty, is replaced by every successful capture, survives a
// restore and is emptied only by clear().
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "core/thread_annotations.h"
#include "platform/window_system.h"
#include "services/delivery/focus_error.h"
#include "services/delivery/window_info.h"

namespace quirn {

class FocusTracker {
 public:
  explicit FocusTracker(std::shared_ptr<WindowSystem> windows);

  // Asks the window system for the focused window (without holding the
  // mutex), remembers it and returns it. When no window has the focus the
  // remembered target is empty (empty name and title, process id 0) and the
  // call succeeds. Fails with ActiveWindowFailed only when the display cannot
  // be reached; the earlier target then stays.
  std::expected<WindowInfo, FocusError> capture_pre_recording_focus();

  // Brings the remembered window to the front, holding the mutex throughout.
  // NoWindowCaptured when nothing is remembered. An empty target does
  // nothing; a window that cannot be activated is logged and still counts as
  // success.
  std::expected<void, FocusError> focus_target_window();

  // The remembered target, without asking the window system.
  std::optional<WindowInfo> get_target_window() const;

  // Forgets the remembered target.
  void clear();

 private:
  struct Target {
    WindowInfo info;
    uint64_t window_id = 0;  // 0: no window had the focus
  };
  struct Shared {
    Mutex mutex;
    std::optional<Target> target GUARDED_BY(mutex);
  };

  std::shared_ptr<WindowSystem> windows_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quirn
