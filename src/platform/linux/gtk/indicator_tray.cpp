/*
 * Shows a tray icon through AppIndicator, which takes its picture as a file path or a theme icon
 * name, so each image is first written to a PNG file in the image folder. The build step makes the
 * menu and indicator directly with GTK and leaves their joining to an idle callback. Later changes
 * update the remembered image and template flag under the mutex, write the file on the calling
 * thread, and post only the indicator call to the main loop.
 */
#include "platform/linux/gtk/indicator_tray.h"

#include <fmt/format.h>
#include <unistd.h>

#include <mutex>

#include "core/log.h"
#include "core/sha256.h"
#include "platform/linux/gtk/main_loop.h"

namespace quirn {
namespace {

// Holds a pointer to the tray's own handler, not a copy, so the tray must outlive its menu items.
struct MenuItemData {
  IndicatorTray* tray;
  std::string id;
  std::function<void(const std::string&)>* on_menu;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<MenuItemData*>(data);
  if (*item->on_menu) (*item->on_menu)(item->id);
}

// GLib calls this when the signal's closure goes away, so the data lives exactly as long as the
// connection.
void free_item(gpointer data, GClosure*) { delete static_cast<MenuItemData*>(data); }

// Shown where no image file can be written (a full or read-only disk).
constexpr const char* FALLBACK_ICON = "audio-input-microphone";

}  // namespace

std::expected<std::shared_ptr<IndicatorTray>, std::string> IndicatorTray::build(
    const TraySpec& spec, std::filesystem::path image_dir, std::function<void(const std::string&)> on_menu) {
  // Errors here are dropped: if the folder is unusable, saving the image fails and the themed icon
  // is used instead.
  std::error_code ec;
  std::filesystem::create_directories(image_dir, ec);
  std::filesystem::permissions(image_dir, std::filesystem::perms::owner_all, ec);
  std::shared_ptr<IndicatorTray> tray(new IndicatorTray(std::move(image_dir)));
  tray->on_menu_ = std::move(on_menu);
  std::string icon;
  {
    MutexLock lock(tray->mutex_);
    tray->image_ = spec.image;
    tray->is_template_ = spec.is_template;
    icon = tray->icon_for(spec.image, spec.is_template);
  }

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
  // Gives the tray its own reference, keeping the menu alive until the idle callback hands it to
  // the indicator.
  g_object_ref_sink(tray->menu_);

  tray->indicator_ = app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator_) return std::unexpected("Failed to create the tray indicator");
  // The indicator makes its own session bus connection asynchronously. Given
  // its menu and status before that connection has come, it has been seen
  // (about one start in a hundred on a busy machine) to reach for the bus
  // too early ("g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION
  // (connection)' failed") and never register with the panel. An idle
  // callback runs only once the connection's completion (a source of higher
  // priority) has run, so the indicator is completed and shown from there.
  struct Completion {
    // Weak, so a tray dropped before the loop goes idle is skipped rather than kept alive.
    std::weak_ptr<IndicatorTray> tray;
    std::string title;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* completion = static_cast<Completion*>(data);
        if (auto tray = completion->tray.lock()) {
          app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
          app_indicator_set_title(tray->indicator_, completion->title.c_str());
          // Comes last because a new indicator is passive, thus hidden, until its status changes.
          app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
        }
        return G_SOURCE_REMOVE;
      },
      new Completion{tray, spec.tooltip}, [](gpointer data) { delete static_cast<Completion*>(data); });
  return tray;
}

// The pixels must be tightly packed RGBA: 22x22 needs 22 * 22 * 4 = 1936 bytes.
std::expected<std::string, std::string> IndicatorTray::image_file(const TrayImage& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4)
    return std::unexpected("Invalid tray image");
  Sha256 hash;
  hash.update(std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
  // The size is part of the name because equal bytes can be different pictures: 4x4 and 2x8 both
  // take 64 bytes.
  std::string name = hash.hex_digest().substr(0, 16) + fmt::format("-{}x{}.png", image.width, image.height);
  auto path = (image_dir_ / name).string();
  // An existing file is reused unread; this relies on the rename below, which puts only fully
  // written files under the final name.
  if (std::filesystem::exists(path)) return path;
  // The pixbuf borrows the pixels without copying, so the image must stay unchanged until the save
  // is done.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  // Named by process: another Quirn may write the same image at once.
  auto partial = fmt::format("{}.{}.part", path, getpid());
  bool saved = gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  std::error_code ec;
  if (!saved) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    std::filesystem::remove(partial, ec);
    return std::unexpected(fmt::format("Failed to write the tray image {}: {}", path, text));
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return std::unexpected(fmt::format("Failed to write the tray image {}: {}", path, ec.message()));
  }
  return path;
}

// Cannot report failure: the result is a file path or the fallback's theme name. Callers hold the
// mutex.
std::string IndicatorTray::icon_for(const TrayImage& image, bool is_template) {
  auto path = image_file(is_template ? outlined_image(image) : image);
  if (path) return *path;
  // Once per process, so frequent icon changes on a full disk don't flood the log.
  static std::once_flag warned;
  std::call_once(warned, [&] { QLOG_WARN("quirn_lib::shell", "{}; the tray shows a themed icon", path.error()); });
  return FALLBACK_ICON;
}

std::expected<void, std::string> IndicatorTray::set_icon(const TrayImage& image) {
  // Checked before storing, so a bad image never replaces the remembered one; icon_for would hide
  // the error behind the fallback.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4)
    return std::unexpected("Invalid tray image");
  std::string icon;
  {
    MutexLock lock(mutex_);
    image_ = image;
    icon = icon_for(image_, is_template_);
  }
  show_icon(icon);
  return {};
}

std::expected<void, std::string> IndicatorTray::set_icon_as_template(bool is_template) {
  std::string icon;
  {
    MutexLock lock(mutex_);
    if (is_template == is_template_) return {};
    is_template_ = is_template;
    // With no image yet, only the flag is kept, for the next set_icon to use.
    if (image_.rgba.empty()) return {};
    icon = icon_for(image_, is_template_);
  }
  show_icon(icon);
  return {};
}

void IndicatorTray::show_icon(const std::string& icon) {
  QLOG_DEBUG("quirn_lib::shell", "Tray icon image: {}", icon);
  // The task holds a plain pointer to the tray, which must still exist when the loop runs it.
  gtk_main::post([this, icon] { app_indicator_set_icon_full(indicator_, icon.c_str(), "Quirn_ I"); });
}

std::expected<void, std::string> IndicatorTray::set_tooltip(std::string_view tooltip) {
  QLOG_DEBUG("quirn_lib::shell", "Tray icon title: {}", tooltip);
  // AppIndicator has no tooltip, so the text becomes the title; it is copied because the view may
  // not outlast this call.
  gtk_main::post([this, text = std::string(tooltip)] { app_indicator_set_title(indicator_, text.c_str()); });
  return {};
}

}  // namespace quirn
