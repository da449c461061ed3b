#include "platform/linux/gtk/indicator_tray.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/sha256.h"
#include "platform/linux/gtk/main_loop.h"

namespace quirn {
namespace {

struct MenuItemData {
  IndicatorTray* tray;
  std::string id;
  std::function<void(const std::string&)>* on_menu;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<MenuItemData*>(data);
  if (*item->on_menu) (*item->on_menu)(item->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<MenuItemData*>(data); }

}  // namespace

std::expected<std::shared_ptr<IndicatorTray>, std::string> IndicatorTray::build(
    const TraySpec& spec, std::filesystem::path image_dir, std::function<void(const std::string&)> on_menu) {
  std::error_code ec;
  std::filesystem::create_directories(image_dir, ec);
  std::filesystem::permissions(image_dir, std::filesystem::perms::owner_all, ec);
  std::shared_ptr<IndicatorTray> tray(new IndicatorTray(std::move(image_dir)));
  tray->on_menu_ = std::move(on_menu);
  auto icon = tray->image_file(spec.image);
  if (!icon) return std::unexpected(icon.error());

  tray->menu_ = gtk_menu_new();
  for (const auto& entry : spec.menu) {
    GtkWidget* item =
        entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!entry.id.empty())
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                            new MenuItemData{tray.get(), entry.id, &tray->on_menu_}, free_item, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
    gtk_widget_show(item);
  }
  g_object_ref_sink(tray->menu_);

  tray->indicator_ = app_indicator_new(spec.id.c_str(), icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator_) return std::unexpected("Failed to create the tray indicator");
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  app_indicator_set_title(tray->indicator_, spec.tooltip.c_str());
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

std::expected<std::string, std::string> IndicatorTray::image_file(const TrayImage& image) {
  std::lock_guard lock(mutex_);
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4)
    return std::unexpected("Invalid tray image");
  Sha256 hash;
  hash.update(std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
  std::string name = hash.hex_digest().substr(0, 16) + fmt::format("-{}x{}.png", image.width, image.height);
  auto path = (image_dir_ / name).string();
  if (std::filesystem::exists(path)) return path;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  auto partial = path + ".part";
  bool saved = gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("Failed to write the tray image: " + text);
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) return std::unexpected("Failed to write the tray image: " + ec.message());
  return path;
}

std::expected<void, std::string> IndicatorTray::set_icon(const TrayImage& image) {
  auto path = image_file(image);
  if (!path) return std::unexpected(path.error());
  QLOG_DEBUG("quirn_lib::shell", "Tray icon image: {}", *path);
  gtk_main::post([this, path = *path] { app_indicator_set_icon_full(indicator_, path.c_str(), "Quirn_ I"); });
  return {};
}

std::expected<void, std::string> IndicatorTray::set_icon_as_template(bool) {
  // Indicator hosts draw the image as it is; there is no template form.
  return {};
}

std::expected<void, std::string> IndicatorTray::set_tooltip(std::string_view tooltip) {
  QLOG_DEBUG("quirn_lib::shell", "Tray icon title: {}", tooltip);
  gtk_main::post([this, text = std::string(tooltip)] { app_indicator_set_title(indicator_, text.c_str()); });
  return {};
}

}  // namespace quirn
