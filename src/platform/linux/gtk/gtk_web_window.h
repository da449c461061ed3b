// One application window: a GtkWindow holding a WebKitWebView. The AppWindow
// operations may come from any thread; each is handed to the main loop and
// returns without waiting for it (set_alpha waits, bounded), so a caller on
// the loop holding a lock never deadlocks.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_window.h"
#include "platform/linux/gtk/gtk_shell.h"

namespace quirn {

class GtkWebWindow : public AppWindow {
 public:
  // Main thread. The view is created in `context` with the bridge's user
  // script and the script message handler; its page starts loading. With a
  // `related` view it shares that view's web process.
  GtkWebWindow(GtkShell& shell, const WindowSpec& spec, WebKitWebContext* context, const ShellOptions& options,
               WebKitWebView* related = nullptr);

  const std::string& label() const { return label_; }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Main thread: runs `script` in the page's main world.
  void run_script(const std::string& script);

  // AppWindow
  std::expected<std::vector<Monitor>, std::string> available_monitors() override;
  std::expected<void, std::string> set_position(double x, double y) override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<bool, std::string> is_visible() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> minimize() override;
  std::expected<void, std::string> set_size(double width, double height) override;
  std::expected<void, std::string> set_always_on_top(bool on_top) override;
  std::expected<void, std::string> start_dragging() override;
  std::expected<void, std::string> set_alpha(double alpha) override;
  std::expected<void, std::string> set_background_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  std::expected<void, std::string> make_click_through_panel() override;

 private:
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_visibility(GtkWidget*, gpointer self);
  static gboolean on_draw_first_frame(GtkWidget*, cairo_t* cr, gpointer self);
  static void on_page_background(GObject* view, GAsyncResult* result, gpointer self);
  static void apply_empty_input_shape(GtkWidget* widget, gpointer);
  static void apply_chip_shape(GtkWidget* widget, GdkRectangle* allocation, gpointer);

  GtkShell& shell_;
  std::string label_;
  bool resizable_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkCssProvider* background_css_ = nullptr;
  std::atomic<bool> visible_{false};
  bool shaped_to_chip_ = false;  // main thread only
  // Main thread only: the page's background colour once read, painted under
  // the view where it has not drawn yet.
  std::optional<GdkRGBA> first_frame_colour_;
};

}  // namespace quirn
