// Errors of the focus tracker, with their fixed display texts.
#pragma once

#include <string>

namespace quirn {

struct FocusError {
  enum class Kind { NoWindowCaptured, ActiveWindowFailed };

  Kind kind;
  std::string detail;  // the active-window query's failure, for ActiveWindowFailed

  static FocusError no_window_captured() { return {Kind::NoWindowCaptured, {}}; }
  static FocusError active_window_failed(std::string detail) { return {Kind::ActiveWindowFailed, std::move(detail)}; }

  // "No window captured", "Failed to get active window: {}".
  std::string display() const;
};

}  // namespace quirn
