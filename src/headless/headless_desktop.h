// The tray icon and windows of the headless host: there is no desktop, so
// each operation writes a DEBUG log line and succeeds. The one monitor is
// 1920 x 1080 at scale 1.
#pragma once

#include <string>

#include "platform/app_window.h"
#include "platform/tray_icon.h"

namespace quirn {

class HeadlessTrayIcon : public TrayIcon {
 public:
  explicit HeadlessTrayIcon(std::string id) : id_(std::move(id)) {}
  std::expected<void, std::string> set_icon(const TrayImage& image) override;
  std::expected<void, std::string> set_icon_as_template(bool is_template) override;
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override;

 private:
  std::string id_;
};

class HeadlessWindow : public AppWindow {
 public:
  explicit HeadlessWindow(std::string label) : label_(std::move(label)) {}
  std::expected<std::vector<Monitor>, std::string> available_monitors() override;
  std::expected<void, std::string> set_position(double x, double y) override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;

 private:
  std::string label_;
};

}  // namespace quirn
