// The tray icon in a system tray on the test display (tests/support's XEmbed
// tray; Ayatana AppIndicator falls back to it where no StatusNotifier host
// runs): its menu, used with the pointer and the keyboard as a person would.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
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
  ASSERT_TRUE(wait_for_popup_menu(app, 10s));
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
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log", {}, "dictation_pages");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", 40s)) << app->log_text();
  if (!tray->wait_for_icons(1, 15000)) GTEST_SKIP() << "the indicator uses a StatusNotifier host here";
  auto main_id = wait_for_app_window(app->pid(), "main", 10s);
  ASSERT_TRUE(main_id);
  ASSERT_TRUE(wait_for_mapped(*main_id, true, 10s));

  // The menu as it pops up under the icon.
  auto [x, y] = tray->icon_centre(0);
  ASSERT_TRUE(click_at(x, y));
  auto menu = wait_for_popup_menu(app->pid(), 10s);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(wait_for_drawn(menu->x, menu->y, menu->width, menu->height, 4, 10s));  // its entries' text
  save_screenshot(artifacts_dir() / "tray-menu.png", 0, 0, 1280, 800);
  tap_keys({"Escape"});
  std::this_thread::sleep_for(300ms);

  choose(*tray, app->pid(), 2);  // "Hide Window"
  EXPECT_TRUE(wait_for_mapped(*main_id, false, 10s)) << app->log_text();
  EXPECT_TRUE(app->wait_for_log("Hide window menu item clicked", 5s));
  choose(*tray, app->pid(), 1);  // "Show Window"
  EXPECT_TRUE(wait_for_mapped(*main_id, true, 10s)) << app->log_text();
  EXPECT_TRUE(app->wait_for_log("Show window menu item clicked", 5s));
  // Closing the main window only hides it; Quirn stays in the tray.
  ASSERT_TRUE(request_close(*main_id));
  EXPECT_TRUE(wait_for_mapped(*main_id, false, 10s));
  EXPECT_TRUE(app->wait_for_log("Window hidden (app still running in tray)", 5s));
  EXPECT_TRUE(app->running());
  choose(*tray, app->pid(), -1);  // "Quit Quirn_ I", the last item
  EXPECT_EQ(app->wait_exit(10s), std::optional<int>(0)) << app->log_text();
  EXPECT_NE(app->log_text().find("Quit menu item clicked"), std::string::npos);
}

}  // namespace
}  // namespace quirn
