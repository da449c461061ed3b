// System-wide key combinations that report both their press and their release,
// whichever window has the focus.
//
// A held key reports exactly one press and one release (auto-repeat is not
// passed on), and the release is reported even when a modifier of the
// combination was let go first.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/hotkey.h"

namespace quirn {

struct HotkeyError {
  enum class Kind {
    NotStarted,         // register/unregister before start()
    NoDisplay,          // the desktop cannot be reached; detail says why
    KeyNotMapped,       // no key on this keyboard produces the code
    AlreadyRegistered,  // this process has registered the combination already
    Unavailable,        // another application holds the combination
    NotRegistered,      // unregistering a combination that is not registered
    SystemError,        // anything else the desktop reported; detail says what
  };

  Kind kind;
  std::string detail;  // the combination's text, or the system's message

  // "Ctrl+Alt+K is already taken by another application", ...
  std::string display() const;
};

struct HotkeyCallbacks {
  std::function<void()> on_press;
  std::function<void()> on_release;
};

class GlobalHotkeys {
 public:
  template <typename T = void>
  using Result = std::expected<T, HotkeyError>;

  virtual ~GlobalHotkeys() = default;

  // Connects to the desktop and starts delivering events. Calling it again
  // once it has succeeded does nothing; after a failure it may be retried.
  virtual Result<> start() = 0;

  // Registers `hotkey`. The callbacks run on the service's own event thread,
  // one at a time; they must not block for long. Refuses a combination this
  // process has registered already and one another application holds.
  virtual Result<> register_hotkey(const Hotkey& hotkey, HotkeyCallbacks callbacks) = 0;

  // Unregisters `hotkey`; once this returns its callbacks are never called
  // again.
  virtual Result<> unregister_hotkey(const Hotkey& hotkey) = 0;

  // Stops delivering events and releases the desktop connection; no callback
  // runs once it returns. start() may be called again afterwards.
  virtual void stop() = 0;
};

}  // namespace quirn
