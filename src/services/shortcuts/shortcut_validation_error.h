// Why a shortcut text is refused, with the fixed texts the web UI shows.
#pragma once

#include <string>

namespace quirn {

struct ShortcutValidationError {
  enum class Kind { TooManyKeys, ModifierRequired, Reserved, LimitReached, AlreadyExists, Unavailable };

  ShortcutValidationError(Kind k, std::string reason = {}) : kind(k), detail(std::move(reason)) {}

  Kind kind;
  std::string detail;  // Unavailable only: the hotkey service's reason

  static ShortcutValidationError unavailable(std::string reason) { return {Kind::Unavailable, std::move(reason)}; }

  // "Use 3 keys or fewer", ..., "This shortcut is not available: <reason>".
  std::string display() const;
};

}  // namespace quirn
