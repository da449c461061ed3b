// The desktop shell of the app on GTK 3 and WebKitGTK 4.1: the application's
// windows, each a GtkWindow holding one WebKitWebView that shows a page from
// the custom scheme quirn://localhost/, the tray icon (Ayatana
// AppIndicator), and the page bridge's carrier (a user script and the script
// message handler "quirn").
//
// GTK is touched only on the thread that created the shell (the main thread,
// which runs the loop): every call from another thread is handed to the main
// loop. No GTK type appears in this header.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "webview/page_source.h"

namespace quirn {

struct WindowSpec {
  std::string label;
  std::string page;  // address below quirn://localhost/
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  std::optional<std::pair<int, int>> position;  // none: centred on the screen
  bool visible = true;
  bool decorated = true;
  bool resizable = true;
  bool transparent = false;  // RGBA visual and a transparent page background
  bool always_on_top = false;
  bool skip_taskbar = false;  // also left out of the pager
  bool focusable = true;
};

struct ShellOptions {
  // WebKit's persistent data (local storage, caches), shared by every window.
  std::filesystem::path webview_data_dir;
  std::shared_ptr<const PageSource> pages;
  std::vector<uint8_t> window_icon_png;  // empty: no icon
  bool developer_extras = false;
  // Where the tray's images are written for the indicator to read (a runtime
  // folder: the icon must not depend on room in the data folder).
  std::filesystem::path tray_image_dir;
};

struct TrayMenuEntry {
  std::string id;  // empty: a separator
  std::string text;
};

struct TraySpec {
  std::string id;
  TrayImage image;
  bool is_template = true;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
};

class GtkShell : public Shell {
 public:
  // A shell not yet connected to the display: nothing of GTK is touched
  // until open_display().
  static std::unique_ptr<GtkShell> create(ShellOptions options);
  ~GtkShell() override;

  // --- main thread only ---
  // Connects to the display (gtk_init_check) and makes the web context; the
  // calling thread becomes the main thread. An error a person can read when
  // there is no display. Called once, before anything below.
  std::expected<void, std::string> open_display();
  // The pages and the window icon, before the first window is created.
  void set_page_source(std::shared_ptr<const PageSource> pages);
  void set_window_icon(std::vector<uint8_t> png);
  // Creates the window and starts loading its page.
  void create_window(const WindowSpec& spec);
  // Builds the tray icon; WARNs when the desktop shows no tray.
  std::expected<void, std::string> build_tray(const TraySpec& spec);
  // Whether the desktop shows tray icons now (a StatusNotifier host or an
  // XEmbed tray runs).
  bool tray_shown();
  // Runs the main loop; returns only when quit_loop() is called.
  void run();
  void quit_loop();

  // Handlers, set before run(); all are called on the main thread.
  // A message a page posted to "quirn", with the window's label and the
  // origin of the page it shows.
  std::function<void(std::string text, const std::string& window, const std::string& origin)> on_page_message;
  // The user closed the window (its close button, Alt+F4); the close is
  // always refused, the handler decides what happens instead.
  std::function<void(const std::string& window)> on_close_request;
  std::function<void(const std::string& menu_id)> on_tray_menu;
  // Ctrl+Q in one of the windows.
  std::function<void()> on_quit_shortcut;
  // The user started Quirn again while it runs (see reopen()).
  std::function<void()> on_reopen;
  // Where emit() sends events (the page bridge); any thread.
  std::function<void(const std::string& event, const Json& payload)> on_emit;

  // Hands a reopen request to on_reopen on the main loop; any thread, also
  // before the loop runs (it is then handled once the loop starts).
  void reopen();
  // Runs `task` on the main loop (at once when already on the main thread).
  void run_on_main(std::function<void()> task);
  // Sends one line to the page of `window` through window.__QUIRN__.receive;
  // any thread.
  void deliver(const std::string& window, const Json& line);

  // Shell
  void emit(const std::string& event, const Json& payload) override;
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override;
  std::shared_ptr<AppWindow> window_by_label(std::string_view label) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The Content-Security-Policy every page is served with.
inline constexpr const char* PAGE_CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

}  // namespace quirn
