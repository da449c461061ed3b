// The application's icon in the desktop's tray (on Linux an AppIndicator or a
// GtkStatusIcon). The shell builds it; the backend only changes its look.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quirn {

// An image as straight (not premultiplied) 8-bit RGBA rows, top row first.
struct TrayImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
  bool operator==(const TrayImage&) const = default;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Each call may come from any thread and must not wait for the desktop's
  // main loop (the caller may be that loop, holding a lock). An error is the
  // shell's own text.
  virtual std::expected<void, std::string> set_icon(const TrayImage& image) = 0;
  // A template image is recoloured by the desktop to match its panel.
  virtual std::expected<void, std::string> set_icon_as_template(bool is_template) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
};

}  // namespace quirn
