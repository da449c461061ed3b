// The tray icon in a system tray on the test display (tests/support's XEmbed
// tray; Ayatana AppIndicator falls back to it where no StatusNotifier host
// runs): its menu, used with the pointer and the keyboard as a person would.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_test_support.h"
#include "support/status_notifier_watcher.h"
#include "support/xembed_tray.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

// Opens the tray menu, moves down `downs` items (or up once when negative)
// and activates the item.
void choose(XembedTray& tray, pid_t app, int downs) {
  auto [x, y] = tray.icon_centre(0);
  ASSERT_TRUE(click_at(x, y));
  ASSERT_TRUE(wait_for_popup_menu(app, PATIENCE));
  std::this_thread::sleep_for(200ms);
  if (downs < 0) {
    send_key("Up", true), send_key("Up", false);
  }
  for (int i = 0; i < downs; ++i) send_key("Down", true), send_key("Down", false);
  std::this_thread::sleep_for(100ms);
  tap_keys({"Return"});
}

TEST(DesktopTray, TheMenuHidesAndShowsTheMainWindowAndQuits) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  auto tray = XembedTray::start();
  if (!tray) GTEST_SKIP() << "another system tray runs on this display";
  if (status_notifier_watcher_present()) GTEST_SKIP() << "the indicator uses a StatusNotifier host here";
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log", {}, "dictation_pages");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  ASSERT_TRUE(tray->wait_for_icons(1, PATIENCE)) << app->log_text();
  auto main_id = wait_for_app_window(app->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  ASSERT_TRUE(wait_for_mapped(*main_id, true, PATIENCE));

  // The menu as it pops up under the icon.
  auto [x, y] = tray->icon_centre(0);
  ASSERT_TRUE(click_at(x, y));
  auto menu = wait_for_popup_menu(app->pid(), PATIENCE);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(wait_for_drawn(menu->x, menu->y, menu->width, menu->height, 4, PATIENCE));  // its entries' text
  save_screenshot(artifacts_dir() / "tray-menu.png", 0, 0, 1280, 800);
  tap_keys({"Escape"});
  std::this_thread::sleep_for(300ms);

  choose(*tray, app->pid(), 2);  // "Hide Window"
  EXPECT_TRUE(wait_for_mapped(*main_id, false, PATIENCE)) << app->log_text();
  EXPECT_TRUE(app->wait_for_log("Hide window menu item clicked", PATIENCE));
  choose(*tray, app->pid(), 1);  // "Show Window"
  EXPECT_TRUE(wait_for_mapped(*main_id, true, PATIENCE)) << app->log_text();
  EXPECT_TRUE(app->wait_for_log("Show window menu item clicked", PATIENCE));
  // Closing the main window only hides it; Quirn stays in the tray.
  ASSERT_TRUE(request_close(*main_id));
  EXPECT_TRUE(wait_for_mapped(*main_id, false, PATIENCE));
  EXPECT_TRUE(app->wait_for_log("Window hidden (app still running in tray)", PATIENCE));
  EXPECT_TRUE(app->running());
  choose(*tray, app->pid(), -1);  // "Quit Quirn_ I", the last item
  EXPECT_EQ(app->wait_exit(PATIENCE), std::optional<int>(0)) << app->log_text();
  EXPECT_NE(app->log_text().find("Quit menu item clicked"), std::string::npos);
}

// Pixels of the docked icon that are light (all channels above 150) and dark
// (all below 60).
std::pair<int, int> light_and_dark_pixels(XembedTray& tray) {
  auto [x, y] = tray.icon_centre(0);
  int light = 0, dark = 0;
  for (uint32_t p : pixels_in(x - 11, y - 11, 22, 22)) {
    int r = p >> 16, g = (p >> 8) & 0xff, b = p & 0xff;
    if (r > 150 && g > 150 && b > 150) ++light;
    if (r < 60 && g < 60 && b < 60) ++dark;
  }
  return {light, dark};
}

// The idle icon on a dark and on a light panel: the glyph reads on both (its
// light outline on the dark one, the glyph itself on the light one).
TEST(DesktopTray, TheIdleIconReadsOnDarkAndLightPanels) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  for (auto [background, name] : {std::pair{XembedTray::DARK, "dark"}, {XembedTray::LIGHT, "light"}}) {
    SCOPED_TRACE(name);
    auto tray = XembedTray::start(background);
    if (!tray) GTEST_SKIP() << "another system tray runs on this display";
    if (status_notifier_watcher_present()) GTEST_SKIP() << "the indicator uses a StatusNotifier host here";
    TempDir dir;
    auto app = start_app(dir / "data", dir / "app.log");
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_for_log("Overlay window configured as floating panel", PATIENCE)) << app->log_text();
    ASSERT_TRUE(tray->wait_for_icons(1, PATIENCE)) << app->log_text();
    // The icon may dock again once it has its image: look where it is now.
    bool drawn = false;
    for (auto deadline = std::chrono::steady_clock::now() + PATIENCE;
         !drawn && std::chrono::steady_clock::now() < deadline;) {
      auto [x, y] = tray->icon_centre(0);
      drawn = wait_for_drawn(x - 11, y - 11, 22, 22, 3, 200ms);
    }
    EXPECT_TRUE(drawn);
    save_screenshot(artifacts_dir() / (std::string("tray-icon-") + name + "-panel.png"), XembedTray::X, 0, 72, 24);
    auto [light, dark] = light_and_dark_pixels(*tray);
    if (background == XembedTray::DARK)
      EXPECT_GT(light, 10) << "the outline shows on the dark panel";
    else
      EXPECT_GT(dark, 10) << "the glyph shows on the light panel";
    // Nothing of the tray is written into the data folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "tray"));
    EXPECT_EQ(app->log_text().find("No system tray"), std::string::npos) << app->log_text();
  }
}

// Under a panel with a StatusNotifier host the indicator registers with its
// watcher at every start, not most of them.
TEST(DesktopTray, WithAStatusNotifierHostTheIndicatorRegistersAtEveryStart) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  std::string why_not;
  auto watcher = StatusNotifierWatcher::start(why_not);
  if (!watcher) GTEST_SKIP() << why_not;
  constexpr int STARTS = 50;
  TempDir dir;
  int registered = 0;
  for (int i = 0; i < STARTS; ++i) {
    auto log = dir / ("app-" + std::to_string(i) + ".log");
    auto app = start_app(dir / ("data-" + std::to_string(i)), log, {}, "quiet_pages");
    ASSERT_TRUE(app);
    // A generous limit: on a busy two-core machine a start alone can take
    // several seconds before the indicator is made.
    if (watcher->wait_for_registrations(i + 1, PATIENCE))
      ++registered;
    else
      ADD_FAILURE() << "start " << i << " did not register:\n" << app->log_text();
    EXPECT_EQ(app->log_text().find("G_IS_DBUS_CONNECTION"), std::string::npos) << app->log_text();
    if (i == 0) EXPECT_EQ(app->log_text().find("No system tray"), std::string::npos) << app->log_text();
    app->terminate();
    if (registered != i + 1) break;
  }
  EXPECT_EQ(registered, STARTS);
  std::printf("tray registrations: %d of %d starts\n", registered, STARTS);
}

// No tray at all (no StatusNotifier host, no XEmbed tray): one WARN, and the
// close button minimizes the window, from where the user gets it back.
TEST(DesktopTray, WithoutATrayTheCloseButtonMinimizes) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  ASSERT_TRUE(app->wait_for_log("No system tray", PATIENCE)) << app->log_text();
  auto warnings = app->log_values("WARN quirn_lib::shell: No system tray");
  ASSERT_EQ(warnings.size(), 1u) << app->log_text();
  auto main_id = wait_for_app_window(app->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  ASSERT_TRUE(wait_for_mapped(*main_id, true, PATIENCE));

  ASSERT_TRUE(request_close(*main_id));
  EXPECT_TRUE(app->wait_for_log("INFO quirn_lib: Window minimized (no system tray to bring it back from)", PATIENCE))
      << app->log_text();
  EXPECT_TRUE(wait_for_mapped(*main_id, false, PATIENCE));
  auto facts = window_facts(*main_id);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(has_state(*facts, "_NET_WM_STATE_HIDDEN")) << "minimized, in the taskbar";
  EXPECT_EQ(app->log_text().find("Window hidden (app still running in tray)"), std::string::npos);
  EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace quirn
