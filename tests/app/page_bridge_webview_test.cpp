// The bridge through the real webviews: the test pages (tests/app/pages)
// report what they see through add_vocabulary_word calls, whose log lines
// the test reads.
#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

constexpr const char* REPORT = "Command: add_vocabulary_word (report:";

bool has_report(AppProcess& app, const std::string& text) {
  for (const auto& value : app.log_values(REPORT))
    if (value == text + ")") return true;
  return false;
}

TEST(PageBridgeWebview, PagesReachTheBackendOnlyAsAllowed) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "first.log");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log(std::string(REPORT) + "still-here:", PATIENCE)) << app->log_text();
  // The hidden overlay's timers may be throttled: its page can take a while.
  ASSERT_TRUE(app->wait_for_log(std::string(REPORT) + "storage-overlay:", PATIENCE)) << app->log_text();

  EXPECT_TRUE(has_report(*app, "main-loaded:quirn://localhost")) << app->log_text();
  EXPECT_TRUE(has_report(*app, "overlay-loaded:quirn://localhost"));
  // A store command round trip.
  EXPECT_TRUE(has_report(*app, "roundtrip:1:Zebra"));
  // Requests that cannot be read are answered with why.
  EXPECT_TRUE(has_report(*app, "surrogate:Invalid JSON request"));
  EXPECT_TRUE(has_report(*app, "over-limit:Request too large: the limit is 67108864 bytes"));
  EXPECT_TRUE(has_report(*app, "over-limit-bytes:Request too large: the limit is 67108864 bytes"));
  // A page cannot make its window larger than the screen (1280x800) or move
  // it off the screen.
  EXPECT_TRUE(has_report(*app, "window:plugin:window|set_size:ok"));
  EXPECT_TRUE(has_report(*app, "window:plugin:window|set_position:ok"));
  EXPECT_TRUE(has_report(*app, "window:plugin:window|set_size:Invalid window size"));
  auto main_id = wait_for_app_window(app->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  auto main = window_facts(*main_id);
  ASSERT_TRUE(main);
  EXPECT_LE(main->width, 1280);
  EXPECT_LE(main->height, 800);
  EXPECT_TRUE(main->x >= 0 && main->x < 1280 && main->y >= 0 && main->y < 800) << main->x << "," << main->y;
  // The served pages: the policy header, and 404 for an unknown path.
  EXPECT_TRUE(has_report(*app,
                         "csp-header:default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                         "img-src 'self' data:; font-src 'self'; connect-src 'self'; object-src 'none'; "
                         "base-uri 'none'; frame-ancestors 'none'"));
  EXPECT_TRUE(has_report(*app, "missing-page:404"));
  // Operations outside the access rules are refused.
  EXPECT_TRUE(has_report(
      *app,
      "refused:plugin:process|exit:plugin:process|exit not allowed: the operation is not granted to Quirn's pages"));
  EXPECT_TRUE(has_report(
      *app,
      "refused:plugin:opener|open_path:plugin:opener|open_path not allowed: the operation is not granted to Quirn's "
      "pages"));
  // An injected inline script does not run.
  EXPECT_TRUE(has_report(*app, "inline-script:blocked"));
  // One emitted event reaches both pages.
  EXPECT_TRUE(has_report(*app, "event-main:{\"n\":1}"));
  EXPECT_TRUE(has_report(*app, "event-overlay:{\"n\":1}"));
  // Navigating away is refused; the page stays.
  EXPECT_TRUE(has_report(*app, "still-here:quirn://localhost/index.html"));
  EXPECT_NE(app->log_text().find("Navigation refused in window main: https://example.invalid/elsewhere"),
            std::string::npos);
  // The appearance commands answer from the real main window (its RGBA
  // visual makes GTK draw the alpha itself, so X shows no opacity property).
  EXPECT_TRUE(has_report(*app, "appearance:set"));
  // Local storage written by the main page is read by the overlay page.
  EXPECT_TRUE(has_report(*app, "storage-before:null"));
  EXPECT_TRUE(has_report(*app, "storage-overlay:main-wrote"));
  app->terminate();

  // ... and survives a restart.
  auto again = start_app(dir / "data", dir / "second.log");
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->wait_for_log(std::string(REPORT) + "storage-before:", PATIENCE)) << again->log_text();
  EXPECT_TRUE(has_report(*again, "storage-before:main-wrote")) << again->log_text();
}

}  // namespace
}  // namespace quirn
