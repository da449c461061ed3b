// The desktop's windows as Quirn needs them for delivering a dictation: which
// window has the keyboard focus, bringing a window back to the front, and the
// paste keystroke. On Linux: Xlib with the EWMH hints and XTest.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quirn {

// The focused top-level window.
struct ActiveWindow {
  uint64_t id = 0;          // the X window id, used to activate it again
  std::string app_name;     // the application's name (WM_CLASS class, else the process name)
  std::string title;        // the window's title (UTF-8)
  uint64_t process_id = 0;  // _NET_WM_PID, 0 when the window does not say
  std::string wm_instance;  // WM_CLASS instance name ("gnome-terminal-server")
  std::string wm_class;     // WM_CLASS class name ("Gnome-terminal")
};

// The keystroke that pastes in the focused program: Ctrl+V in most programs,
// Ctrl+Shift+V in most terminals, Shift+Insert (which pastes the PRIMARY
// selection) in xterm and the rxvt family, which bind no Ctrl+Shift+V.
enum class PasteKeys { CtrlV, CtrlShiftV, ShiftInsert };

// "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert".
std::string_view paste_keys_name(PasteKeys keys);

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The window that has the focus now; nothing when no window has it (the
  // desktop, or no window manager). An error text only when the display
  // cannot be reached.
  virtual std::expected<std::optional<ActiveWindow>, std::string> active_window() = 0;

  // Asks the window manager to bring window `id` to the front and give it the
  // focus; returns once the request has been delivered. An error text when the
  // display cannot be reached or the window no longer exists.
  virtual std::expected<void, std::string> activate_window(uint64_t id) = 0;

  // Presses and releases the paste keystroke in the focused window.
  virtual std::expected<void, std::string> send_paste(PasteKeys keys) = 0;
};

}  // namespace quirn
