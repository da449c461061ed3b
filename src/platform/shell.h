// What the desktop shell offers the backend: events to the windows and, later,
// the tray icon and window operations. The app's GTK shell, the headless
// host's JSON-lines shell and the tests' fake implement it.
#pragma once

#include <string>

#include "core/json.h"

namespace quirn {

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to every window. Must be safe to call from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace quirn
