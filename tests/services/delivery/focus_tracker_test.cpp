/*
 * Checks how FocusTracker remembers the window that has the focus and later brings it back. Each
 * test sets the fake window system's active window, captures it, asks for the restore, and reads
 * the activation calls and log lines that result. The remembered target is state that lasts
 * between calls: a failed capture or a restore leaves it in place, and clear removes it.
 */
#include "services/delivery/focus_tracker.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_window_system.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::focus_tracker";

// The leading number is the window id, which the activation calls name; the captured WindowInfo
// takes only the program name, title and process id.
ActiveWindow editor() { return {7, "Gedit", "notes.txt", 4242, "gedit", "Gedit"}; }
ActiveWindow browser() { return {9, "firefox", "Inbox \"work\" \\ mail", 99, "Navigator", "firefox"}; }

class FocusTrackerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  // Must follow windows, which it is built from.
  FocusTracker tracker{windows};
  log::LogCapture logs;

  // Keeps only the activations, in order, so that other recorded calls such as queries do not
  // matter to a test.
  std::vector<std::string> activations() {
    std::vector<std::string> out;
    for (const auto& call : windows->calls.entries())
      if (call.what.starts_with("activate")) out.push_back(call.what);
    return out;
  }
};

TEST_F(FocusTrackerTest, CaptureRemembersTheFocusedWindowAndLogs) {
  windows->active = editor();
  auto captured = tracker.capture_pre_recording_focus();
  ASSERT_TRUE(captured);
  EXPECT_EQ(*captured, (WindowInfo{"Gedit", "notes.txt", 4242}));
  EXPECT_EQ(tracker.get_target_window(), captured.value());
  EXPECT_EQ(logs.messages(TARGET),
            (std::vector<std::string>{"Capturing pre-recording focus",
                                      "Captured window: WindowInfo { app_name: \"Gedit\", title: \"notes.txt\", "
                                      "process_id: 4242 }"}));
}

TEST_F(FocusTrackerTest, WindowInfoJsonKeepsItsKeyOrder) {
  // Compares the dumped text, because order is the point: sorted keys would put process_id before
  // title.
  EXPECT_EQ(Json(WindowInfo{"Gedit", "notes.txt", 4242}).dump(),
            R"({"app_name":"Gedit","title":"notes.txt","process_id":4242})");
  EXPECT_EQ(Json(std::optional<WindowInfo>()).dump(), "null");
}

TEST_F(FocusTrackerTest, FailedQueryKeepsTheEarlierTargetForRestore) {
  windows->active = editor();
  windows->windows = {editor(), browser()};
  ASSERT_TRUE(tracker.capture_pre_recording_focus());

  // From here each query fails, while activation still works. The restore below therefore has to
  // use the target kept from the first capture.
  windows->fail_query = "cannot open X display \":5\"";
  auto failed = tracker.capture_pre_recording_focus();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Failed to get active window: cannot open X display \":5\"");
  EXPECT_EQ(tracker.get_target_window()->app_name, "Gedit");

  ASSERT_TRUE(tracker.focus_target_window());
  EXPECT_EQ(activations(), std::vector<std::string>{"activate 7"});
}

// No focused window is a successful capture of an empty target, so the restore also succeeds and
// does nothing. Without any capture the restore is an error, as the next test shows.
TEST_F(FocusTrackerTest, NoFocusedWindowGivesAnEmptyTargetThatRestoresNothing) {
  windows->active = std::nullopt;
  auto captured = tracker.capture_pre_recording_focus();
  ASSERT_TRUE(captured);
  EXPECT_EQ(*captured, (WindowInfo{"", "", 0}));
  EXPECT_EQ(tracker.get_target_window(), captured.value());
  EXPECT_TRUE(tracker.focus_target_window());
  EXPECT_TRUE(activations().empty());
}

TEST_F(FocusTrackerTest, RestoreWithoutCaptureIsNoWindowCaptured) {
  auto restored = tracker.focus_target_window();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().display(), "No window captured");
  EXPECT_TRUE(activations().empty());
}

TEST_F(FocusTrackerTest, RestoreActivatesByWindowIdWhateverTheName) {
  windows->active = browser();  // quotes and backslashes in the title change nothing
  ASSERT_TRUE(tracker.capture_pre_recording_focus());
  logs.clear();
  ASSERT_TRUE(tracker.focus_target_window());
  // The id 9 is all that reaches the window system; the name appears only in the log line.
  EXPECT_EQ(activations(), std::vector<std::string>{"activate 9"});
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Focused target window: firefox"});
  // A restore keeps the target.
  EXPECT_EQ(tracker.get_target_window()->app_name, "firefox");
}

TEST_F(FocusTrackerTest, ActivationFailureIsLoggedAndStillSucceeds) {
  windows->active = editor();
  ASSERT_TRUE(tracker.capture_pre_recording_focus());
  windows->fail_activate = "window 0x7 no longer exists";
  // Drops the capture's own lines, so the single record left is the warning.
  logs.clear();
  // A window that has closed in the meantime must not turn the restore into an error; the warning
  // is the only sign of it.
  EXPECT_TRUE(tracker.focus_target_window());
  ASSERT_EQ(logs.records().size(), 1u);
  EXPECT_EQ(logs.records()[0].level, log::Level::Warn);
  EXPECT_EQ(logs.records()[0].message, "Failed to focus window via EWMH: window 0x7 no longer exists");
}

TEST_F(FocusTrackerTest, CopiesShareOneTargetAndClearForgetsIt) {
  // The copy shares the target with the original in both directions: its capture replaces Gedit
  // with firefox for both, and its clear leaves both without a target, so the restore fails again.
  FocusTracker copy = tracker;
  windows->active = editor();
  ASSERT_TRUE(tracker.capture_pre_recording_focus());
  windows->active = browser();
  ASSERT_TRUE(copy.capture_pre_recording_focus());
  EXPECT_EQ(tracker.get_target_window()->app_name, "firefox");
  copy.clear();
  EXPECT_EQ(tracker.get_target_window(), std::nullopt);
  EXPECT_FALSE(tracker.focus_target_window());
}

}  // namespace
}  // namespace quirn
