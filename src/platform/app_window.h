// One of the application's own windows ("main", "overlay"), as the backend
// moves, shows and hides it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace quirn {

// A display as the window system reports it.
struct Monitor {
  uint32_t width = 0;   // physical pixels
  uint32_t height = 0;  // physical pixels
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // Each call may come from any thread and must not wait for the desktop's
  // main loop (the caller may be that loop, holding a lock). An error is the
  // shell's own text.
  virtual std::expected<std::vector<Monitor>, std::string> available_monitors() = 0;
  // Moves the window's top-left corner to (x, y) in logical pixels.
  virtual std::expected<void, std::string> set_position(double x, double y) = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;

  // The operations below exist only where there is a desktop; the others
  // answer "Not available without a desktop".
  // Whether the window is shown; an error counts as not visible.
  virtual std::expected<bool, std::string> is_visible() { return unavailable(); }
  // Minimizes the window to the desktop's taskbar (where a tray cannot bring
  // it back, that is where the user finds it).
  virtual std::expected<void, std::string> minimize() { return unavailable(); }
  // Brings the window to the front and gives it the keyboard focus.
  virtual std::expected<void, std::string> set_focus() { return unavailable(); }
  // Inner size in logical pixels.
  virtual std::expected<void, std::string> set_size(double width, double height) { return unavailable(); }
  virtual std::expected<void, std::string> set_always_on_top(bool on_top) { return unavailable(); }
  // Lets the user move the window with the pointer button that is down.
  virtual std::expected<void, std::string> start_dragging() { return unavailable(); }
  // Fades the whole window, contents included (1 opaque, 0 invisible); the
  // value is passed on as given.
  virtual std::expected<void, std::string> set_alpha(double alpha) { return unavailable(); }
  // The background colour of the window and then of its page's view.
  virtual std::expected<void, std::string> set_background_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return unavailable();
  }
  // Makes the window a floating panel that never takes the focus and lets
  // every click through to the windows below; shown, it is above every
  // window, full-screen ones included. Where the desktop has no compositor
  // (nothing can be see-through) the window is cut to the overlay's chip.
  virtual std::expected<void, std::string> make_click_through_panel() { return unavailable(); }

 protected:
  static std::unexpected<std::string> unavailable() {
    return std::unexpected<std::string>("Not available without a desktop");
  }
};

}  // namespace quirn
