// What the desktop shell offers the backend: events to the windows, the tray
// icon and the application's own windows. The app's GTK shell, the headless
// host's JSON-lines shell and the tests' fake implement it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/app_window.h"
#include "platform/tray_icon.h"

namespace quirn {

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to every window. Must be safe to call from any thread and
  // must not wait for the desktop's main loop.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // The tray icon built with this id ("main-tray"); null when there is none
  // (a shell that only carries events has none).
  virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) { return nullptr; }
  // The window with this label ("main", "overlay"); null when there is none.
  virtual std::shared_ptr<AppWindow> window_by_label(std::string_view label) { return nullptr; }
};

}  // namespace quirn
