/*
 * Answers tray and window calls where no desktop exists: nothing passed in is stored, and no call
 * here returns an error.
 */
#include "headless/headless_desktop.h"

#include "core/log.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::headless";
}

std::expected<void, std::string> HeadlessTrayIcon::set_icon(const TrayImage& image) {
  QLOG_DEBUG(TARGET, "tray {}: icon {}x{}", id_, image.width, image.height);
  return {};
}

std::expected<void, std::string> HeadlessTrayIcon::set_icon_as_template(bool is_template) {
  QLOG_DEBUG(TARGET, "tray {}: template {}", id_, is_template);
  return {};
}

std::expected<void, std::string> HeadlessTrayIcon::set_tooltip(std::string_view tooltip) {
  // {:?} quotes and escapes the text, so a tooltip with a line break stays on one log line.
  QLOG_DEBUG(TARGET, "tray {}: tooltip {:?}", id_, tooltip);
  return {};
}

std::expected<std::vector<Monitor>, std::string> HeadlessWindow::available_monitors() {
  // Scale 1.0 makes physical and logical pixels equal, so a position worked out from this size
  // needs no conversion.
  return std::vector<Monitor>{{1920, 1080, 1.0}};
}

std::expected<void, std::string> HeadlessWindow::set_position(double x, double y) {
  QLOG_DEBUG(TARGET, "window {}: position {}, {}", label_, x, y);
  return {};
}

std::expected<void, std::string> HeadlessWindow::show() {
  QLOG_DEBUG(TARGET, "window {}: show", label_);
  return {};
}

std::expected<void, std::string> HeadlessWindow::hide() {
  QLOG_DEBUG(TARGET, "window {}: hide", label_);
  return {};
}

}  // namespace quirn
