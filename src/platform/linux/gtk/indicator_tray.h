// The tray icon as an Ayatana AppIndicator (StatusNotifierItem; the library
// falls back to an XEmbed tray icon where no StatusNotifier host runs). Its
// hosts neither report clicks nor show tooltips: the menu carries show and
// hide, and the tooltip becomes the indicator's title. Images are written as
// PNG files named by their content into a private folder (a runtime folder,
// not the data folder), since the indicator names its icon by path; where
// one cannot be written the icon falls back to a themed microphone icon.
//
// Panels draw the image as it is and never recolour it: a template image (a
// black glyph) gets a light outline, so that it reads on dark and light
// panels alike.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/thread_annotations.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/outlined_image.h"
#include "platform/tray_icon.h"

namespace quirn {

class IndicatorTray : public TrayIcon {
 public:
  // Main thread.
  static std::expected<std::shared_ptr<IndicatorTray>, std::string> build(
      const TraySpec& spec, std::filesystem::path image_dir, std::function<void(const std::string&)> on_menu);

  std::expected<void, std::string> set_icon(const TrayImage& image) override;
  std::expected<void, std::string> set_icon_as_template(bool is_template) override;
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override;

 private:
  IndicatorTray(std::filesystem::path image_dir) : image_dir_(std::move(image_dir)) {}
  // Writes the image (once per content); its path.
  std::expected<std::string, std::string> image_file(const TrayImage& image) REQUIRES(mutex_);
  // The icon for `image` as shown now (outlined when a template): its path,
  // or the themed fallback icon's name when it cannot be written.
  std::string icon_for(const TrayImage& image, bool is_template) REQUIRES(mutex_);
  // Main-loop side of a change of icon.
  void show_icon(const std::string& icon);

  std::filesystem::path image_dir_;
  Mutex mutex_;  // also serialises the writing of image files
  TrayImage image_ GUARDED_BY(mutex_);
  bool is_template_ GUARDED_BY(mutex_) = false;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(const std::string&)> on_menu_;
};

}  // namespace quirn
