#include "platform/global_hotkeys.h"

namespace quirn {

std::string HotkeyError::display() const {
  switch (kind) {
    case Kind::NotStarted: return "The global hotkey service is not running";
    case Kind::NoDisplay: return "Cannot connect to the X display: " + detail;
    case Kind::KeyNotMapped: return "No key on this keyboard produces " + detail;
    case Kind::AlreadyRegistered: return detail + " is already registered";
    case Kind::Unavailable: return detail + " is already taken by another application";
    case Kind::NotRegistered: return detail + " is not registered";
    case Kind::SystemError: return "X error: " + detail;
  }
  return detail;
}

}  // namespace quirn
