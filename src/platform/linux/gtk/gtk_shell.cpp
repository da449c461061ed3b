/*
 * Holds the WebKit context, the windows and the trays, and runs the GTK main loop. create() only
 * stores the options; open_display() has to succeed before create_window() or run(), because it
 * makes the context and the loop they use. Web views load their pages through the quirn scheme,
 * which on_page_request answers from options.pages. The window and tray maps share one mutex,
 * which lookups hold only briefly, while deliver() and reopen() post their work to the main loop.
 */
#include "platform/linux/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cstdlib>
#include <map>

#include "core/log.h"
#include "core/thread_annotations.h"
#include "platform/linux/gtk/gtk_web_window.h"
#include "platform/linux/gtk/indicator_tray.h"
#include "platform/linux/gtk/main_loop.h"
#include "platform/linux/gtk/tray_hosts.h"
#include "webview/bridge_script.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::shell";
}

// WebKit keeps this object's address as callback data, so it must not move and has to outlive the
// context's use of it.
struct GtkShell::Impl {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  Mutex mutex;
  // std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows GUARDED_BY(mutex);
  std::map<std::string, std::shared_ptr<IndicatorTray>, std::less<>> trays GUARDED_BY(mutex);
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;  // the session bus; null without one

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data);
};

// A missing page takes the same path as a found one, so the 404 text carries the same security
// headers.
void GtkShell::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Page> page;
  if (uri.starts_with("quirn://localhost/") && impl->options.pages) page = impl->options.pages->find(path ? path : "");
  int status = page ? 200 : 404;
  if (!page) page = Page{"text/plain; charset=utf-8", "Not found"};

  // The body is copied, since WebKit may read the stream after `page` is gone.
  GBytes* bytes = g_bytes_new(page->body.data(), page->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->body.size()));
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", PAGE_CONTENT_SECURITY_POLICY);
  soup_message_headers_append(headers, "Content-Type", page->content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes over the headers, which is why they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  if (status == 404) QLOG_WARN(TARGET, "Page not found: {}", uri);
}

std::unique_ptr<GtkShell> GtkShell::create(ShellOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

std::expected<void, std::string> GtkShell::open_display() {
  // gtk_init_check reads DISPLAY itself; it is read here only to say why it failed.
  const char* display = std::getenv("DISPLAY");
  if (!gtk_init_check(nullptr, nullptr)) {
    if (!display || !*display) return std::unexpected("no X11 display is available (DISPLAY is not set)");
    return std::unexpected(fmt::format("the X11 display {:?} cannot be opened", display));
  }
  gtk_main::set_main_thread();

  auto* impl = impl_.get();
  // Errors from both calls are dropped, so a directory that cannot be prepared does not stop the
  // start. The permissions are replaced by 0700, which shuts out group and others.
  std::error_code ec;
  std::filesystem::create_directories(impl->options.webview_data_dir, ec);
  std::filesystem::permissions(impl->options.webview_data_dir, std::filesystem::perms::owner_all, ec);
  auto data_dir = impl->options.webview_data_dir.string();
  auto cache_dir = (impl->options.webview_data_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds a reference of its own.
  g_object_unref(data);
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Registered before any window exists, so the first page load already finds the handler.
  webkit_web_context_register_uri_scheme(impl->context, "quirn", Impl::on_page_request, impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  // Pages of the scheme count as a secure origin, and the next call lets requests to it follow the
  // CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, "quirn");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quirn");
  impl->loop = g_main_loop_new(nullptr, FALSE);
  return {};
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because Impl is complete only in this file, and unique_ptr needs that to delete it.
GtkShell::~GtkShell() = default;

// Takes effect with the next page request, as the source is looked up anew for each.
void GtkShell::set_page_source(std::shared_ptr<const PageSource> pages) { impl_->options.pages = std::move(pages); }
void GtkShell::set_window_icon(std::vector<uint8_t> png) { impl_->options.window_icon_png = std::move(png); }

void GtkShell::create_window(const WindowSpec& spec) {
  WebKitWebView* related = nullptr;
  {
    // The lock is released before the window is built, so the constructor, which is given this
    // shell, does not run under it. `related` is the view of the first window by label, or null
    // for the first window.
    MutexLock lock(impl_->mutex);
    if (!impl_->windows.empty()) related = impl_->windows.begin()->second->view();
  }
  auto window = std::make_shared<GtkWebWindow>(*this, spec, impl_->context, impl_->options, related);
  MutexLock lock(impl_->mutex);
  // A label used before replaces the map's entry; the earlier window lives on only while someone
  // else holds it.
  impl_->windows[spec.label] = std::move(window);
}

std::expected<void, std::string> GtkShell::build_tray(const TraySpec& spec) {
  // The session bus connection is made here, before the indicator exists:
  // the indicator and its menu server then find it made, instead of racing
  // their own asynchronous connects against their first bus calls.
  if (!impl_->bus) {
    // Failing to connect is only logged: the tray is still built, and the next call tries again
    // because `bus` is still null.
    GError* error = nullptr;
    impl_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!impl_->bus) {
      QLOG_WARN(TARGET, "No session bus: {}", error ? error->message : "unknown error");
      g_clear_error(&error);
    }
  }
  // on_tray_menu is read at each choice, so it may be set after the tray is built.
  auto tray = IndicatorTray::build(spec, impl_->options.tray_image_dir, [this](const std::string& id) {
    if (on_tray_menu) on_tray_menu(id);
  });
  if (!tray) return std::unexpected(tray.error());
  {
    MutexLock lock(impl_->mutex);
    impl_->trays[spec.id] = std::move(*tray);
  }
  // A desktop without a tray is not a failure: the tray stays registered and the call succeeds
  // with a warning.
  if (!tray_shown())
    QLOG_WARN(TARGET,
              "No system tray on this desktop (no StatusNotifier host, no XEmbed tray): the tray icon is not shown, "
              "and closing the window minimizes it; start Quirn again to bring the window back");
  return {};
}

// Asked afresh on each call rather than remembered. The connection is null until build_tray has
// made one.
bool GtkShell::tray_shown() { return find_tray_hosts(impl_->bus).any(); }

// Blocks until quit_loop(). A quit that comes before the loop runs is lost, as GLib marks the loop
// as running when it starts.
void GtkShell::run() { g_main_loop_run(impl_->loop); }
void GtkShell::quit_loop() { g_main_loop_quit(impl_->loop); }

void GtkShell::run_on_main(std::function<void()> task) { gtk_main::post(std::move(task)); }

void GtkShell::reopen() {
  gtk_main::post([this] {
    if (on_reopen) on_reopen();
  });
}

// A line for an unknown label is dropped silently. The cast holds because the map takes in only
// GtkWebWindow objects, and the captured pointer keeps the window alive until the posted task has
// run.
void GtkShell::deliver(const std::string& window, const Json& line) {
  auto target = std::static_pointer_cast<GtkWebWindow>(window_by_label(window));
  if (!target) return;
  gtk_main::post([target, script = receive_call(line)] { target->run_script(script); });
}

// Unlike reopen(), this calls its handler directly on the caller's thread.
void GtkShell::emit(const std::string& event, const Json& payload) {
  if (on_emit) on_emit(event, payload);
}

// The shared pointer stays usable after the lock is released, even if the map's entry is replaced.
std::shared_ptr<TrayIcon> GtkShell::tray_by_id(std::string_view id) {
  MutexLock lock(impl_->mutex);
  auto it = impl_->trays.find(id);
  return it == impl_->trays.end() ? nullptr : it->second;
}

std::shared_ptr<AppWindow> GtkShell::window_by_label(std::string_view label) {
  MutexLock lock(impl_->mutex);
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second;
}

}  // namespace quirn
