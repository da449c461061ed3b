/*
 * Checks on a live X server which window XlibWindowSystem reports as active and whether it can
 * activate one by id. An answer has two layers: an error means the query failed, while a success
 * holding an empty optional means no active window was found. The fixture's tests are skipped when
 * no window manager can be had; the test outside it needs none, as it names a display that cannot
 * be opened.
 */
#include "platform/linux/x11_window_system.h"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "services/delivery/focus_tracker.h"
#include "support/patience.h"
#include "support/x11_session.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

TEST(XlibWindowSystemNoDisplay, AMissingDisplayIsTheOnlyCaptureFailure) {
  auto windows = std::make_shared<XlibWindowSystem>(":4242");
  auto active = windows->active_window();
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error(), "cannot open X display \":4242\"");
  FocusTracker tracker(windows);
  // The tracker hands on the window system's error text behind its own prefix, so both messages
  // must change together.
  auto captured = tracker.capture_pre_recording_focus();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().display(), "Failed to get active window: cannot open X display \":4242\"");
}

class XlibWindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto skip = testing::ensure_window_manager()) GTEST_SKIP() << *skip;
  }
  XlibWindowSystem windows;
};

TEST_F(XlibWindowSystemTest, ReportsTheFocusedWindow) {
  auto window = TestWindow::create("quirn-test", "QuirnTest", "Notes — ünïcode ✓");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->focus(testing::PATIENCE));
  auto active = windows.active_window();
  ASSERT_TRUE(active) << active.error();
  // The first check covers the error, this one the empty optional; the double dereferences below
  // need both.
  ASSERT_TRUE(*active);
  EXPECT_EQ((*active)->id, window->id());
  EXPECT_EQ((*active)->app_name, "QuirnTest");
  EXPECT_EQ((*active)->wm_instance, "quirn-test");
  EXPECT_EQ((*active)->title, "Notes — ünïcode ✓");
  EXPECT_EQ((*active)->process_id, static_cast<uint64_t>(::getpid()));
}

TEST_F(XlibWindowSystemTest, ActivationBringsBackAnEarlierWindow) {
  auto first = TestWindow::create("quirn-first", "QuirnFirst", "first");
  ASSERT_TRUE(first && first->focus(testing::PATIENCE));
  auto second = TestWindow::create("quirn-second", "QuirnSecond", "second");
  ASSERT_TRUE(second && second->focus(testing::PATIENCE));
  // The second window has taken the focus by now, so the first cannot pass merely by still being
  // active.
  ASSERT_TRUE(windows.activate_window(first->id()));
  EXPECT_EQ(first->active_window(), first->id());
}

TEST_F(XlibWindowSystemTest, AWindowThatClosedCannotBeActivated) {
  auto window = TestWindow::create("quirn-gone", "QuirnGone", "gone");
  ASSERT_TRUE(window);
  // Read before destroy(), since the id is needed afterwards for both the call and the expected
  // message.
  uint64_t id = window->id();
  window->destroy();
  auto activated = windows.activate_window(id);
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error(), fmt::format("window 0x{:x} no longer exists", id));
}

TEST_F(XlibWindowSystemTest, NoFocusedWindowIsAnEmptyAnswer) {
  // When the focused window closes and nothing takes its place, the window
  // manager may leave the closed window's id as the active one.
  {
    auto window = TestWindow::create("quirn-last", "QuirnLast", "last");
    ASSERT_TRUE(window && window->focus(testing::PATIENCE));
  }
  auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
  std::expected<std::optional<ActiveWindow>, std::string> active;
  do {
    active = windows.active_window();
    // A stale id must come back as an empty answer, so an error in any round fails the test at
    // once.
    ASSERT_TRUE(active) << active.error();
  } while (*active && std::chrono::steady_clock::now() < deadline);
  // The message is built only on failure, when the optional holds a window to name.
  EXPECT_FALSE(*active) << "still reported: " << (*active)->app_name;
}

}  // namespace
}  // namespace quirn
