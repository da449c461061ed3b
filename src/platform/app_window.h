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
};

}  // namespace quirn
