// The shortcuts that start dictations: keeps the process's live shortcuts in
// step with the stored ones and carries out the shortcut commands.
//
// An ordinary shortcut is registered with the global hotkey service; its
// presses and releases reach the recording trigger through `on_hotkey_event`.
// A Fn/Globe or "§" shortcut is served by the special-key listener instead:
// this service starts the listener when needed, keeps the shortcut's mode in
// the special-key mode slots and sets the listener's flags from the store.
//
// Nothing is registered until `init_global_shortcuts` has been called (the
// web UI calls it once onboarding is done); before that, adding, changing and
// removing shortcuts only changes the store, the mode slots and the listener.
// From that call on, a shortcut that is added or changed is registered, or the
// command fails with the registration's error; the operations leave the store
// and the registrations in agreement: when a step fails, the steps before it
// are undone. A stored shortcut that could not be registered (another program
// holds its keys) is kept with the reason, which `get_shortcut_problems`
// reports, and every later change of the shortcuts tries it again.
//
// A "§" shortcut is registered by the listener grabbing the key, and is held
// to the same rules: adding one, or changing a shortcut to one, is refused
// when the key cannot be grabbed (another program holds it, no X display),
// and one stored earlier that cannot be grabbed is reported as a problem and
// fails `init_global_shortcuts`.
//
// A Fn/Globe shortcut cannot work where the platform never reports that key:
// adding one, or changing a shortcut to one, is refused there, and one stored
// earlier is reported as a problem.
//
// Operations are serialised among themselves; the hotkey handler may run at
// any time on the hotkey service's thread. Log lines carry the target
// "quirn_lib::commands::shortcuts", the module of the shortcut commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/thread_annotations.h"
#include "platform/global_hotkeys.h"
#include "services/dictation/recording_trigger.h"
#include "services/shortcuts/fn_key_listener.h"
#include "services/shortcuts/special_key_modes.h"
#include "services/store/database_service.h"

namespace quirn {

struct ShortcutBinding {
  std::string text;  // canonical shortcut text
  std::string mode;
  bool operator==(const ShortcutBinding&) const = default;
};

// A stored shortcut that does not work here, and why: the reason completes
// "<shortcut> does not work: ..." ("F6 is already taken by another
// application").
struct ShortcutProblem {
  int64_t id = 0;
  std::string shortcut_str;
  std::string reason;
  bool operator==(const ShortcutProblem&) const = default;
};
void to_json(Json& j, const ShortcutProblem& p);

// Why a Fn/Globe shortcut cannot work where the platform does not report the key.
inline constexpr const char* FN_KEY_UNAVAILABLE = "the Fn/Globe key never reaches programs on Linux";

// Writes `mode` to the slot of the special key that `text` names (Fn/Globe or
// "§"); an ordinary text changes nothing.
void set_special_key_mode(SpecialKeyModes& modes, std::string_view text, const std::string& mode);

class ShortcutService {
 public:
  template <typename T>
  using Result = std::expected<T, std::string>;  // error: the text shown to the user

  ShortcutService(DatabaseService& db, std::shared_ptr<GlobalHotkeys> hotkeys, FnKeyListener& listener,
                  SpecialKeyModes& modes, RecordingTrigger& trigger);
  ~ShortcutService();
  ShortcutService(const ShortcutService&) = delete;
  ShortcutService& operator=(const ShortcutService&) = delete;

  // Registers every stored ordinary shortcut and restores the modes of stored
  // Fn/Globe and "§" shortcuts. Once a call has registered them all, later
  // calls only log "Global shortcuts already initialized, skipping". A
  // shortcut that cannot be registered does not keep the others from working:
  // the call fails with the first failure ("Failed to register shortcut 'F6':
  // ..."), every failure is kept for `get_shortcut_problems`, and a later
  // call, or any change of the shortcuts, tries the failed ones again.
  Result<void> init_global_shortcuts();

  // Limit, validation, canonical text, duplicate test, registration (or the
  // special-key listener), then the store. `mode` absent: "transcribe".
  Result<ShortcutRecord> add_shortcut(const std::string& text, const std::optional<std::string>& mode);

  // Changes the text and mode of stored shortcut `id`. The new combination is
  // registered before the old one is released; when the new one cannot be
  // registered or stored, the old one stays registered and stored.
  Result<ShortcutRecord> update_shortcut(int64_t id, const std::string& text, const std::optional<std::string>& mode);

  // Removes stored shortcut `id` and its registration; false when no row has
  // that id. The last stored shortcut cannot be removed.
  Result<bool> remove_shortcut(int64_t id);

  // The text of the first live ordinary shortcut, or "Shift+Z" when none is.
  std::string get_current_shortcut() const;

  // The stored shortcuts, oldest first.
  Result<std::vector<ShortcutRecord>> get_shortcuts();

  // The stored shortcuts that do not work here, oldest first: a Fn/Globe one
  // where that key is never reported, a "§" one while the key is not grabbed,
  // and, once registration has begun, those the hotkey service refused. Empty
  // when every one works.
  Result<std::vector<ShortcutProblem>> get_shortcut_problems();

  // Sets the listener's Fn/Globe and "§" flags from the stored shortcuts;
  // changes nothing when the store cannot be read.
  void update_fn_listener_state();

  // The hotkey handler: finds the first live shortcut whose text parses to
  // `hotkey` and passes the press (with its mode) or release to the trigger.
  void on_hotkey_event(const Hotkey& hotkey, bool pressed);

  bool initialized() const { return initialized_.load(std::memory_order_acquire); }
  // The live ordinary shortcuts, in order.
  std::vector<ShortcutBinding> current_shortcuts() const;

 private:
  // Starts the hotkey service, restores the special-key modes of `bindings`
  // and registers the ordinary ones not registered yet; those registered
  // become the live list, in the order of `bindings`. The error is the first
  // failure; the failures replace the kept ones.
  Result<void> init_shortcuts(const std::vector<ShortcutBinding>& bindings) REQUIRES(operations_mutex_);

  GlobalHotkeys::Result<> register_hotkey(const Hotkey& hotkey);
  // Grabs the "§" key for an added or changed "§" shortcut, starting the
  // listener first when needed. On failure the listener's flags go back to
  // what the store holds and the error is the refusal's text.
  Result<void> grab_section_key() REQUIRES(operations_mutex_);
  // Registers an added or changed shortcut, starting the service first when
  // it has not registered every stored shortcut yet.
  GlobalHotkeys::Result<> register_changed_hotkey(const Hotkey& hotkey);
  bool is_listed(const std::string& text) const;
  // Whether `canonical` is a Fn/Globe shortcut that cannot work here.
  bool fn_unavailable(std::string_view canonical) const;
  // After a change: once registration has begun but some stored shortcut
  // failed, registers what can be registered now. Needs operations_mutex_.
  void retry_failed_registrations() REQUIRES(operations_mutex_);

  DatabaseService& db_;
  std::shared_ptr<GlobalHotkeys> hotkeys_;
  FnKeyListener& listener_;
  SpecialKeyModes& modes_;
  RecordingTrigger& trigger_;

  Mutex operations_mutex_;  // held for the whole of each operation
  mutable Mutex list_mutex_;
  std::vector<ShortcutBinding> current_ GUARDED_BY(list_mutex_);  // registered by this service
  // Stored ordinary texts the hotkey service refused, with its reason.
  std::map<std::string, std::string> failures_ GUARDED_BY(operations_mutex_);
  std::atomic<bool> requested_{false};    // init_global_shortcuts has been called
  std::atomic<bool> initialized_{false};  // ... and registered every stored shortcut
};

}  // namespace quirn
