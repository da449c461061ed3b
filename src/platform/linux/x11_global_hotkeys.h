// Global hotkeys on X11: a passive XGrabKey on the root window for each
// combination, in every Caps Lock / Num Lock variant so that the lock keys
// change nothing. A thread of its own owns the display connection: it reads
// the key events and carries out registrations, which callers hand over and
// wait for.
//
// Held keys: detectable auto-repeat (XKB) turns the server's repeats into
// extra presses without releases, and presses of a combination already down
// are dropped; without XKB, a release followed at once by a press at the same
// time is recognised as a repeat. A release is matched by key alone, so it is
// reported even when a modifier was let go first.
//
// "Cmd" (MOD_SUPER) is the Super key: whichever of Mod1-Mod5 holds Super_L.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/thread_annotations.h"
#include "platform/global_hotkeys.h"

// Xlib's types, declared here so that includers do not get Xlib's macros.
struct _XDisplay;
union _XEvent;

namespace quirn {

class X11GlobalHotkeys : public GlobalHotkeys {
 public:
  // `display_name`: the X display to connect to; empty means $DISPLAY.
  explicit X11GlobalHotkeys(std::string display_name = {});
  ~X11GlobalHotkeys() override;
  X11GlobalHotkeys(const X11GlobalHotkeys&) = delete;
  X11GlobalHotkeys& operator=(const X11GlobalHotkeys&) = delete;

  Result<> start() override;
  Result<> register_hotkey(const Hotkey& hotkey, HotkeyCallbacks callbacks) override;
  Result<> unregister_hotkey(const Hotkey& hotkey) override;
  // Must not be called from a callback.
  void stop() override;

  // The X keysym for a key code ("KeyK" -> XK_k), when there is one.
  static std::optional<unsigned long> keysym_for_code(const std::string& code);

 private:
  struct Combination {
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask without the lock masks
    auto operator<=>(const Combination&) const = default;
  };
  struct Registration {
    Hotkey hotkey;
    HotkeyCallbacks callbacks;
    bool pressed = false;
    bool repeat_logged = false;  // the hold's auto-repeat was logged (once per hold)
  };
  // A request for the event thread: run(true) carries it out, run(false)
  // answers that the service has stopped.
  using Request = std::function<void(bool run)>;

  Result<> call_on_event_thread(std::function<Result<>()> request);
  void event_loop();
  void handle_event(_XEvent& event);
  void read_modifier_masks();
  Result<Combination> combination_of(const Hotkey& hotkey) const;
  Result<> grab(const Hotkey& hotkey, HotkeyCallbacks callbacks);
  Result<> ungrab(const Hotkey& hotkey);
  void ungrab_all_variants(const Combination& c);
  static void invoke(const std::function<void()>& callback, const char* what);

  const std::string display_name_;

  Mutex lifecycle_mutex_;  // serialises start() and stop()
  std::thread thread_ GUARDED_BY(lifecycle_mutex_);
  int wake_read_ = -1;  // the self-pipe that wakes the event thread
  int wake_write_ = -1;

  Mutex queue_mutex_;
  std::deque<Request> queue_ GUARDED_BY(queue_mutex_);
  bool running_ GUARDED_BY(queue_mutex_) = false;
  bool stopping_ GUARDED_BY(queue_mutex_) = false;
  std::thread::id event_thread_id_;

  // Event thread only (and start() before the thread exists).
  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;  // the root window
  unsigned alt_mask_ = 0;   // the Mod mask of Alt, of Super, of Num Lock
  unsigned super_mask_ = 0;
  unsigned num_lock_mask_ = 0;
  std::map<Combination, Registration> registrations_;
};

}  // namespace quirn
