// The special-key listener: turns presses and releases of the Fn/Globe key
// and the "§" key into dictations, in the modes of their stored shortcuts.
//
// On Linux the "§" key is the ISO key left of Z (X keycode 94). It is grabbed
// on the root window through its own key service while a "§" shortcut exists,
// so that no application receives it then, and types as usual otherwise. The
// Fn/Globe key never reaches X clients (the keyboard handles it itself):
// Fn/Globe shortcuts are kept, and the listener logs once that the key cannot
// be seen here.
//
// The decision rules (`handle_key_event`) are those of a keyboard event tap
// and are kept whole so that a platform reporting Fn/Globe can feed them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/thread_annotations.h"
#include "platform/global_hotkeys.h"
#include "services/dictation/recording_trigger.h"
#include "services/shortcuts/special_key_modes.h"

namespace quirn {

enum class SpecialKey { Other, Section, Fn, Globe };

struct SpecialKeyEvent {
  enum class Type { KeyDown, KeyUp, FlagsChanged };
  Type type = Type::KeyDown;
  SpecialKey key = SpecialKey::Other;
  int key_code = 0;              // the platform's code of the key, for log lines
  bool fn_flag = false;          // FlagsChanged: the secondary-function flag is set
  bool other_modifiers = false;  // Shift, Control, Alt or Super is held
};

enum class KeyEventAction { PassOn, Swallow };

class FnKeyListener {
 public:
  // X keycode of the ISO section key.
  static constexpr int SECTION_KEY_CODE = 94;

  // `keys` is a key service of the listener's own (not the shortcuts' one);
  // `fn_key_visible` says whether the platform reports the Fn/Globe key.
  FnKeyListener(std::shared_ptr<GlobalHotkeys> keys, RecordingTrigger& trigger, const SpecialKeyModes& modes,
                bool fn_key_visible = false);
  ~FnKeyListener();
  FnKeyListener(const FnKeyListener&) = delete;
  FnKeyListener& operator=(const FnKeyListener&) = delete;

  // Starts listening unless that has succeeded before. Never fails: when the
  // key service cannot start it logs an ERROR and a later call tries again.
  void init_fn_key_listener();
  bool listener_initialized() const { return listener_initialized_.load(); }
  // Whether this platform reports the Fn/Globe key at all; where it does not,
  // a Fn/Globe shortcut can never start a dictation.
  bool fn_key_visible() const { return fn_key_visible_; }

  // Turn acting on the key on or off.
  void set_fn_key_enabled(bool enabled);
  // The "§" grab follows its flag: turning it on grabs the key (again after
  // a failure) once the listener has started. The result is the grab's, or,
  // when the listener could not start, the start's failure; turning the key
  // off always succeeds.
  GlobalHotkeys::Result<> set_section_key_enabled(bool enabled);
  // Why the "§" key is turned on but not grabbed (the listener could not
  // start, or another program holds the key); nothing while it works, while
  // it is off, and before the listener has tried to start.
  std::optional<HotkeyError> section_key_problem() const;
  bool fn_key_enabled() const { return fn_key_enabled_.load(); }
  bool section_key_enabled() const { return section_key_enabled_.load(); }

  // Decides what one key event does: a press or release of an enabled
  // special key calls the trigger (once per press, whatever the auto-repeat)
  // and is swallowed; everything else passes on. Runs on the thread that
  // delivers the event.
  KeyEventAction handle_key_event(const SpecialKeyEvent& event);

 private:
  // Grabs or releases the "§" key to match its flag; keeps why a grab
  // failed in section_problem_.
  void sync_section_grab() REQUIRES(grab_mutex_);

  std::shared_ptr<GlobalHotkeys> keys_;
  RecordingTrigger& trigger_;
  const SpecialKeyModes& modes_;
  const bool fn_key_visible_;

  std::atomic<bool> listener_initialized_{false};
  std::atomic<bool> fn_key_enabled_{false};
  std::atomic<bool> fn_key_pressed_{false};
  std::atomic<bool> section_key_enabled_{false};
  std::atomic<bool> section_key_pressed_{false};
  std::atomic<bool> fn_unavailable_logged_{false};

  mutable Mutex grab_mutex_;  // serialises starting and the "§" grab
  bool section_grabbed_ GUARDED_BY(grab_mutex_) = false;
  std::optional<HotkeyError> start_error_ GUARDED_BY(grab_mutex_);  // the last failed start
  std::optional<HotkeyError> grab_error_ GUARDED_BY(grab_mutex_);   // the last failed "§" grab
};

}  // namespace quirn
