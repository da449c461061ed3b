// Desktop tests run on the X display in $DISPLAY (scripts/test starts Xvfb)
// with a window manager; these helpers start openbox there when none runs and
// give a small X client window that records keys and reads the clipboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quirn::testing {

// Makes sure a window manager runs on $DISPLAY, starting openbox (once per
// process; it is ended at exit) when none does. Returns why desktop tests
// must be skipped, or nothing when they can run.
std::optional<std::string> ensure_window_manager();

// A top-level window on its own X connection.
class TestWindow {
 public:
  // Creates and maps a window with WM_CLASS (instance, class), _NET_WM_NAME
  // `title` and _NET_WM_PID of this process and waits until the window
  // manager manages it (_NET_CLIENT_LIST); nothing on failure.
  static std::unique_ptr<TestWindow> create(const std::string& instance, const std::string& wm_class,
                                            const std::string& title);
  ~TestWindow();

  uint64_t id() const;
  // The window manager's active window (_NET_ACTIVE_WINDOW), 0 for none.
  uint64_t active_window() const;
  // Waits until this window is the active one and has the input focus.
  bool wait_until_active(std::chrono::milliseconds timeout);
  // Asks the window manager to activate it, as a click would, and waits.
  bool focus(std::chrono::milliseconds timeout);
  // Asks the window manager to make the window full-screen and waits until it
  // covers the screen.
  bool set_fullscreen(std::chrono::milliseconds timeout);
  // Waits for a pointer button press in this window; its root coordinates.
  std::optional<std::pair<int, int>> wait_for_click(std::chrono::milliseconds timeout);
  // Waits for a press of the V key in this window; its modifier state.
  std::optional<unsigned> wait_for_v_key(std::chrono::milliseconds timeout);
  // The same for the Insert key (Shift+Insert pastes the PRIMARY selection).
  std::optional<unsigned> wait_for_insert_key(std::chrono::milliseconds timeout);
  // Asks the CLIPBOARD owner for its text, as a pasting application does.
  std::optional<std::string> read_clipboard(std::chrono::milliseconds timeout);
  // The same for the PRIMARY selection.
  std::optional<std::string> read_primary(std::chrono::milliseconds timeout);
  // Destroys the window now and waits until the window manager has let go of
  // it (the object stays usable for active_window()).
  void destroy();

 private:
  struct Impl;
  explicit TestWindow(std::unique_ptr<Impl> impl);
  std::optional<unsigned> wait_for_key(unsigned long keysym, std::chrono::milliseconds timeout);
  std::optional<std::string> read_selection(const char* selection, std::chrono::milliseconds timeout);
  std::unique_ptr<Impl> impl_;
};

// Waits until the active window is `id` (0: none).
bool wait_for_active_window(uint64_t id, std::chrono::milliseconds timeout);

}  // namespace quirn::testing
