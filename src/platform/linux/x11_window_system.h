// The window system through Xlib: the focused window from the EWMH hints
// (_NET_ACTIVE_WINDOW, _NET_WM_PID, WM_CLASS, _NET_WM_NAME), activation by an
// EWMH client message, and the paste keystroke through XTest.
//
// Each call opens its own short-lived connection, so a display that appears
// or goes away later is noticed, and calls from different threads never
// share one. X errors on these connections (a window that closes while it is
// read) are caught and turned into results; errors on other connections go to
// the handler that was installed before.
#pragma once

#include <chrono>
#include <string>

#include "platform/window_system.h"

namespace quirn {

class XlibWindowSystem : public WindowSystem {
 public:
  // `display_name`: the display to use; empty means $DISPLAY.
  // `activation_wait`: how long activate_window waits for the window manager
  // to report the window active before returning anyway.
  explicit XlibWindowSystem(std::string display_name = {},
                            std::chrono::milliseconds activation_wait = std::chrono::milliseconds(500));

  std::expected<std::optional<ActiveWindow>, std::string> active_window() override;
  std::expected<void, std::string> activate_window(uint64_t id) override;
  std::expected<void, std::string> send_paste(PasteKeys keys) override;

 private:
  std::string display_name_;
  std::chrono::milliseconds activation_wait_;
};

}  // namespace quirn
