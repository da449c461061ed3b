#include "platform/linux/gtk/gtk_web_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/log.h"
#include "core/thread_annotations.h"
#include "platform/linux/gtk/main_loop.h"
#include "platform/screen_area.h"
#include "webview/bridge_script.h"
#include "webview/page_origin.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::shell";
constexpr std::string_view PAGE_ROOT = "quirn://localhost/";

// The monitors as last read on the main thread, for callers on any thread.
Mutex MONITORS_MUTEX;
std::vector<Monitor> MONITORS GUARDED_BY(MONITORS_MUTEX);

void read_monitors(GdkDisplay* display) {
  std::vector<Monitor> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    monitors.push_back({static_cast<uint32_t>(geometry.width * scale), static_cast<uint32_t>(geometry.height * scale),
                        static_cast<double>(scale)});
  }
  MutexLock lock(MONITORS_MUTEX);
  MONITORS = std::move(monitors);
}

void on_monitors_changed(GdkDisplay* display, GdkMonitor*, gpointer) { read_monitors(display); }

bool is_page_address(std::string_view uri) { return uri.starts_with(PAGE_ROOT); }

// The overlay page's chip (ui/src/overlay/overlay.css, .chip): a pill of this
// size in the middle of the window. Without a compositor the window is cut to
// it, since nothing else of the window can be transparent.
constexpr int CHIP_WIDTH = 200;
constexpr int CHIP_HEIGHT = 36;

// A pill (a rectangle with fully rounded ends) as a region of pixel rows.
cairo_region_t* pill_region(int x, int y, int width, int height) {
  cairo_region_t* region = cairo_region_create();
  double radius = height / 2.0;
  for (int row = 0; row < height; ++row) {
    double dy = radius - (row + 0.5);
    int inset = static_cast<int>(std::lround(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    cairo_rectangle_int_t line{x + inset, y + row, std::max(0, width - 2 * inset), 1};
    cairo_region_union_rectangle(region, &line);
  }
  return region;
}

// Tells the page there is no compositor: it leaves out the glow, which would
// only be cut off at the window's shape.
constexpr const char* NO_COMPOSITOR_SCRIPT = "document.documentElement.dataset.compositor = 'none';";

// The colour the page paints its background with: the body's, else the root
// element's; empty when both are transparent.
constexpr const char* PAGE_BACKGROUND_SCRIPT = R"(
(() => {
  for (const el of [document.body, document.documentElement]) {
    const colour = el ? getComputedStyle(el).backgroundColor : "";
    if (colour && !/^rgba\(.*,\s*0\)$/.test(colour) && colour !== "transparent") return colour;
  }
  return "";
})())";

// "rgb(r, g, b)" or "rgba(r, g, b, a)" as CSS writes a computed colour.
std::optional<GdkRGBA> parse_css_colour(const char* text) {
  GdkRGBA colour;
  if (!text || !*text || !gdk_rgba_parse(&colour, text)) return std::nullopt;
  return colour;
}

// The area all monitors cover together, in logical pixels; on the main thread.
ScreenArea screen_area(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkRectangle all{0, 0, 0, 0};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    if (i == 0)
      all = geometry;
    else
      gdk_rectangle_union(&all, &geometry, &all);
  }
  return {all.x, all.y, all.width, all.height};
}

// Anything larger than a screen can be: only the values are checked.
constexpr ScreenArea ANY_SCREEN{-(1 << 24), -(1 << 24), 1 << 25, 1 << 25};

}  // namespace

GtkWebWindow::GtkWebWindow(GtkShell& shell, const WindowSpec& spec, WebKitWebContext* context,
                           const ShellOptions& options, WebKitWebView* related)
    : shell_(shell), label_(spec.label), resizable_(spec.resizable) {
  static bool watching_monitors = false;
  if (!watching_monitors) {
    watching_monitors = true;
    GdkDisplay* display = gdk_display_get_default();
    read_monitors(display);
    g_signal_connect(display, "monitor-added", G_CALLBACK(on_monitors_changed), nullptr);
    g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitors_changed), nullptr);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_role(window, spec.label.c_str());
  gtk_window_set_decorated(window, spec.decorated);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_accept_focus(window, spec.focusable);
  gtk_window_set_focus_on_map(window, spec.focusable);
  if (!spec.focusable) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (spec.position) {
    gtk_window_move(window, spec.position->first, spec.position->second);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (spec.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (!options.window_icon_png.empty()) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(options.window_icon_png.data(), options.window_icon_png.size(), nullptr);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
    }
    g_object_unref(stream);
  }

  // Each view has its own content manager, so a message names its window.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(std::string(bridge_user_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, (std::string("script-message-received::") + BRIDGE_MESSAGE_HANDLER).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, BRIDGE_MESSAGE_HANDLER);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Each view keeps its own content manager (so a message names its window)
  // while both share one web process.
  view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                 content, "settings", settings, nullptr))
                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                 content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (spec.transparent && !spec.decorated) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // Files dropped on a window are not handed to the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  // A window that cannot be resized takes its content's size.
  if (spec.resizable)
    gtk_window_set_default_size(window, spec.width, spec.height);
  else
    gtk_widget_set_size_request(GTK_WIDGET(view_), spec.width, spec.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window_, "map", G_CALLBACK(on_visibility), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(on_visibility), this);

  webkit_web_view_load_uri(view_, (std::string(PAGE_ROOT) + page_table_path(spec.page).substr(1)).c_str());
  // Until the view has drawn the page, the window would show nothing (black):
  // the X server fills it with the desktop theme's background from the moment
  // it is mapped, and GTK paints that (then the page's own) under the view.
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw_first_frame), this);
  if (spec.visible) {
    gtk_widget_realize(window_);
    GdkRGBA* theme = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(window_), GTK_STATE_FLAG_NORMAL, "background-color", &theme,
                          nullptr);
    if (theme) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gdk_window_set_background_rgba(gtk_widget_get_window(window_), theme);
      G_GNUC_END_IGNORE_DEPRECATIONS
      gdk_rgba_free(theme);
    }
    gtk_widget_show(window_);
  }
}

gboolean GtkWebWindow::on_draw_first_frame(GtkWidget* widget, cairo_t* cr, gpointer data) {
  // Until the view has drawn the page, the window shows the page's own
  // background colour under it (the desktop theme's before the page has
  // told it), where it would show nothing (black).
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->first_frame_colour_) {
    const GdkRGBA& c = *self->first_frame_colour_;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else if (!self->background_css_) {
    gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget));
  }
  return FALSE;  // the view draws on top
}

void GtkWebWindow::on_page_background(GObject* view, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  if (auto colour = parse_css_colour(text); colour && !self->background_css_) {
    self->first_frame_colour_ = colour;
    if (GdkWindow* window = gtk_widget_get_window(self->window_)) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gdk_window_set_background_rgba(window, &*colour);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
  g_free(text);
  g_object_unref(value);
}

void GtkWebWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value) || !self->shell_.on_page_message) return;
  // Only taken here: the request is read off the main loop, so a large one
  // never holds up the windows.
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  self->shell_.on_page_message(std::move(message), self->label_, origin_of(uri ? uri : ""));
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    QLOG_WARN(TARGET, "New window refused in window {}: {}", self->label_, address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!is_page_address(address)) {
    QLOG_WARN(TARGET, "Navigation refused in window {}: {}", self->label_, address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  if (self->shaped_to_chip_) self->run_script(NO_COMPOSITOR_SCRIPT);
  QLOG_INFO(TARGET, "Page loaded in window {}: {}", self->label_, uri ? uri : "");
  webkit_web_view_evaluate_javascript(view, PAGE_BACKGROUND_SCRIPT, -1, nullptr, nullptr, nullptr, on_page_background,
                                      self);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->shell_.on_close_request) self->shell_.on_close_request(self->label_);
  return TRUE;  // the window itself stays; the handler decides
}

gboolean GtkWebWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_q && self->shell_.on_quit_shortcut) {
    self->shell_.on_quit_shortcut();
    return TRUE;
  }
  return FALSE;
}

void GtkWebWindow::on_visibility(GtkWidget* widget, gpointer data) {
  static_cast<GtkWebWindow*>(data)->visible_ = gtk_widget_get_mapped(widget) || gtk_widget_get_visible(widget);
}

std::expected<std::vector<Monitor>, std::string> GtkWebWindow::available_monitors() {
  MutexLock lock(MONITORS_MUTEX);
  return MONITORS;
}

std::expected<void, std::string> GtkWebWindow::set_position(double x, double y) {
  if (auto valid = position_on_screen(x, y, ANY_SCREEN); !valid) return std::unexpected(valid.error());
  gtk_main::post([this, x, y] {
    if (auto at = position_on_screen(x, y, screen_area(window_)))
      gtk_window_move(GTK_WINDOW(window_), at->first, at->second);
  });
  return {};
}

std::expected<void, std::string> GtkWebWindow::show() {
  visible_ = true;
  gtk_main::post([this] { gtk_widget_show(window_); });
  return {};
}

std::expected<void, std::string> GtkWebWindow::hide() {
  visible_ = false;
  gtk_main::post([this] { gtk_widget_hide(window_); });
  return {};
}

std::expected<bool, std::string> GtkWebWindow::is_visible() { return visible_.load(); }

std::expected<void, std::string> GtkWebWindow::set_focus() {
  gtk_main::post([this] {
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  });
  return {};
}

std::expected<void, std::string> GtkWebWindow::minimize() {
  gtk_main::post([this] { gtk_window_iconify(GTK_WINDOW(window_)); });
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_size(double width, double height) {
  if (auto valid = size_on_screen(width, height, ANY_SCREEN); !valid) return std::unexpected(valid.error());
  gtk_main::post([this, width, height] {
    auto size = size_on_screen(width, height, screen_area(window_));
    if (!size) return;
    auto [w, h] = *size;
    if (!resizable_) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
  });
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_always_on_top(bool on_top) {
  gtk_main::post([this, on_top] { gtk_window_set_keep_above(GTK_WINDOW(window_), on_top); });
  return {};
}

std::expected<void, std::string> GtkWebWindow::start_dragging() {
  gtk_main::post([this] {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
  });
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_alpha(double alpha) {
  if (!gtk_main::call([this, alpha] { gtk_widget_set_opacity(window_, alpha); }))
    return std::unexpected("The window did not answer in time");
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_background_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  gtk_main::post([this, r, g, b, a] {
    first_frame_colour_.reset();  // the background asked for is the one to show
    if (!background_css_) {
      background_css_ = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_css_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    std::string css = fmt::format("window {{ background-color: rgba({},{},{},{:.4f}); }}", r, g, b, a / 255.0);
    gtk_css_provider_load_from_data(background_css_, css.c_str(), -1, nullptr);
    GdkRGBA colour{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
    webkit_web_view_set_background_color(view_, &colour);
  });
  return {};
}

void GtkWebWindow::apply_empty_input_shape(GtkWidget* widget, gpointer) {
  // An empty input region: every click goes to the window below.
  cairo_region_t* empty = cairo_region_create();
  gdk_window_input_shape_combine_region(gtk_widget_get_window(widget), empty, 0, 0);
  cairo_region_destroy(empty);
}

void GtkWebWindow::apply_chip_shape(GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  int x = (allocation->width - CHIP_WIDTH) / 2;
  int y = (allocation->height - CHIP_HEIGHT) / 2;
  cairo_region_t* chip = pill_region(std::max(0, x), std::max(0, y), CHIP_WIDTH, CHIP_HEIGHT);
  gdk_window_shape_combine_region(gtk_widget_get_window(widget), chip, 0, 0);
  cairo_region_destroy(chip);
}

std::expected<void, std::string> GtkWebWindow::make_click_through_panel() {
  gtk_main::post([this] {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_stick(window);  // on every workspace
    gtk_widget_realize(window_);
    // Outside the window manager's care: no frame of its own that would take
    // the clicks the empty input shape lets through, and no stacking layer
    // below a full-screen window (shown, it goes on top of everything).
    if (!gtk_widget_get_mapped(window_)) gdk_window_set_override_redirect(gtk_widget_get_window(window_), TRUE);
    apply_empty_input_shape(window_, nullptr);
    GdkScreen* screen = gtk_widget_get_screen(window_);
    bool see_through =
        gdk_screen_is_composited(screen) && gtk_widget_get_visual(window_) == gdk_screen_get_rgba_visual(screen);
    if (!see_through && !shaped_to_chip_) {
      shaped_to_chip_ = true;
      GtkAllocation allocation;
      gtk_widget_get_allocation(window_, &allocation);
      apply_chip_shape(window_, &allocation, nullptr);
      g_signal_connect(window_, "size-allocate", G_CALLBACK(apply_chip_shape), nullptr);
      run_script(NO_COMPOSITOR_SCRIPT);
      QLOG_INFO(TARGET, "No compositor: window {} is shaped to its chip", label_);
    }
  });
  return {};
}

}  // namespace quirn
