/*
 * Words a FocusError for display, with the detail added only for a failed active-window query.
 */
#include "services/delivery/focus_error.h"

namespace quirn {

std::string FocusError::display() const {
  switch (kind) {
    case Kind::NoWindowCaptured: return "No window captured";
    case Kind::ActiveWindowFailed: return "Failed to get active window: " + detail;
  }
  return "No window captured";
}

}  // namespace quirn
