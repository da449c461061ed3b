/*
 * Turns a refusal kind into its user-facing text; only Unavailable reads `detail`.
 */
#include "services/shortcuts/shortcut_validation_error.h"

namespace quirn {

std::string ShortcutValidationError::display() const {
  switch (kind) {
    case Kind::TooManyKeys: return "Use 3 keys or fewer";
    case Kind::ModifierRequired: return "Must include Cmd, Ctrl, Alt, or Shift";
    case Kind::Reserved: return "This shortcut is reserved by the system";
    case Kind::LimitReached: return "Maximum 5 shortcuts allowed";
    case Kind::AlreadyExists: return "This shortcut already exists";
    case Kind::Unavailable: return "This shortcut is not available: " + detail;
  }
  // Reached only when `kind` holds no named enumerator; without it that path would end without a
  // return value.
  return "This shortcut is not available: " + detail;
}

}  // namespace quirn
