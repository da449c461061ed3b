/*
 * Connects two special keys to the dictation trigger. Starting the key service and grabbing "§"
 * happen under grab_mutex_, while the enabled and pressed flags are atomics, so handle_key_event
 * decides on an event without taking that lock. The "§" flag may be set before or after the start,
 * since both paths end in sync_section_grab, which brings the grab in line with the flag. Grabbed
 * presses and releases come back as synthetic events through handle_key_event, which calls the
 * trigger once per press and once per matching release.
 */
#include "services/shortcuts/fn_key_listener.h"

#include "core/log.h"
#include "core/thread_annotations.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::fn_key_listener";

// No modifiers, and the same code parse_shortcut gives for "§", so "Cmd+§" is a different
// combination and is not covered by this grab.
const Hotkey SECTION_HOTKEY{0, "IntlBackslash"};

}  // namespace

// The trigger and the modes are held by reference, so both must outlive the listener.
FnKeyListener::FnKeyListener(std::shared_ptr<GlobalHotkeys> keys, RecordingTrigger& trigger,
                             const SpecialKeyModes& modes, bool fn_key_visible)
    : keys_(std::move(keys)), trigger_(trigger), modes_(modes), fn_key_visible_(fn_key_visible) {}

FnKeyListener::~FnKeyListener() {
  // The key service calls back into this object; no event may outlive it.
  keys_->stop();
}

void FnKeyListener::init_fn_key_listener() {
  MutexLock lock(grab_mutex_);
  // Checked under the lock, so two concurrent callers cannot both start the service.
  if (listener_initialized_.load()) return;
  QLOG_INFO(TARGET, "Special key listener initialized");
  QLOG_INFO(TARGET, "Starting special key listener (XGrabKey on the root window)");
  if (auto started = keys_->start(); !started) {
    QLOG_ERROR(TARGET, "Failed to start the special key listener: {}. The § key needs an X11 session.",
               started.error().display());
    // The initialized flag stays false here, which is what lets a later call try again.
    start_error_ = started.error();
    return;
  }
  start_error_.reset();
  // Must be set before the sync below, which returns at once while it is false; a "§" flag turned
  // on earlier is acted on here.
  listener_initialized_.store(true);
  QLOG_INFO(TARGET, "Special key listener active on the X display");
  sync_section_grab();
}

void FnKeyListener::set_fn_key_enabled(bool enabled) {
  fn_key_enabled_.store(enabled);
  QLOG_INFO(TARGET, "Fn key listener enabled: {}", enabled);
  // The exchange is reached only when the key is turned on and invisible, so turning it off does
  // not use up the single warning.
  if (enabled && !fn_key_visible_ && !fn_unavailable_logged_.exchange(true)) {
    QLOG_WARN(TARGET,
              "The Fn/Globe key is not available on Linux: the keyboard handles it without reporting it, so Fn/Globe "
              "shortcuts are kept but start nothing here");
  }
}

GlobalHotkeys::Result<> FnKeyListener::set_section_key_enabled(bool enabled) {
  section_key_enabled_.store(enabled);
  QLOG_INFO(TARGET, "Section key listener enabled: {}", enabled);
  MutexLock lock(grab_mutex_);
  sync_section_grab();
  if (!enabled) return {};
  if (auto problem = listener_initialized_.load() ? grab_error_ : start_error_) return std::unexpected(*problem);
  return {};
}

std::optional<HotkeyError> FnKeyListener::section_key_problem() const {
  MutexLock lock(grab_mutex_);
  if (!section_key_enabled_.load()) return std::nullopt;
  return listener_initialized_.load() ? grab_error_ : start_error_;
}

void FnKeyListener::sync_section_grab() {
  if (!listener_initialized_.load()) return;
  bool wanted = section_key_enabled_.load();
  // Cleared before the comparison: after a failed grab section_grabbed_ is already false, so
  // turning the key off returns on the next line and would leave the old error behind.
  if (!wanted) grab_error_.reset();
  if (wanted == section_grabbed_) return;
  if (wanted) {
    auto down = [this] { handle_key_event({SpecialKeyEvent::Type::KeyDown, SpecialKey::Section, SECTION_KEY_CODE}); };
    auto up = [this] { handle_key_event({SpecialKeyEvent::Type::KeyUp, SpecialKey::Section, SECTION_KEY_CODE}); };
    if (auto grabbed = keys_->register_hotkey(SECTION_HOTKEY, {down, up}); !grabbed) {
      QLOG_WARN(TARGET, "The § key is not available: {}", grabbed.error().display());
      grab_error_ = grabbed.error();
      return;
    }
    grab_error_.reset();
    section_grabbed_ = true;
  } else {
    if (auto released = keys_->unregister_hotkey(SECTION_HOTKEY); !released)
      QLOG_WARN(TARGET, "Failed to release the § key: {}", released.error().display());
    // Cleared even when the release failed, so the next enable calls register_hotkey again.
    section_grabbed_ = false;
  }
}

KeyEventAction FnKeyListener::handle_key_event(const SpecialKeyEvent& event) {
  using Type = SpecialKeyEvent::Type;
  if (section_key_enabled_.load() && event.key == SpecialKey::Section) {
    if (event.type == Type::KeyUp) {
      if (section_key_pressed_.load()) {
        section_key_pressed_.store(false);
        QLOG_INFO(TARGET, "§ key released");
        trigger_.on_hotkey_up();
      }
      return KeyEventAction::Swallow;
    }
    if (event.type == Type::KeyDown) {
      // Auto-repeat presses are swallowed too and start nothing.
      if (!section_key_pressed_.load()) {
        section_key_pressed_.store(true);
        QLOG_INFO(TARGET, "§ key pressed");
        // The mode is read at each press, so a changed mode applies from the next press without a
        // new grab.
        trigger_.on_hotkey_down(modes_.get_section_shortcut_mode());
      }
      return KeyEventAction::Swallow;
    }
  }

  bool fn_key = event.key == SpecialKey::Fn || event.key == SpecialKey::Globe;
  if (event.type == Type::FlagsChanged && fn_key_enabled_.load() && fn_key && !event.other_modifiers) {
    if (event.fn_flag) {
      if (fn_key_pressed_.load()) return KeyEventAction::PassOn;
      fn_key_pressed_.store(true);
      QLOG_INFO(TARGET, "Fn key pressed (keycode={})", event.key_code);
      trigger_.on_hotkey_down(modes_.get_fn_shortcut_mode());
      return KeyEventAction::Swallow;
    }
    // A cleared flag with no recorded press belongs to no dictation started here, so the trigger
    // is not called.
    if (!fn_key_pressed_.load()) return KeyEventAction::PassOn;
    fn_key_pressed_.store(false);
    QLOG_INFO(TARGET, "Fn key released (keycode={})", event.key_code);
    trigger_.on_hotkey_up();
    return KeyEventAction::Swallow;
  }
  return KeyEventAction::PassOn;
}

}  // namespace quirn
