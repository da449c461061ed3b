// The whole delivery on a real X display: the focus is captured, another
// window takes it, the remembered window is brought back and the text is
// copied with xclip and pasted with an XTest keystroke.
#include <gtest/gtest.h>

#include "core/sleeper.h"
#include "platform/linux/child_process.h"
#include "platform/linux/x11_window_system.h"
#include "platform/linux/xclip_clipboard.h"
#include "services/delivery/focus_tracker.h"
#include "services/delivery/text_injector.h"
#include "support/patience.h"
#include "support/x11_session.h"

#include <X11/X.h>

namespace quirn {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

class DeliveryX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto skip = testing::ensure_window_manager()) GTEST_SKIP() << *skip;
  }

  // Captures `target`, lets another window take the focus, restores and
  // pastes `text`; returns the modifier state of the V key `target` saw.
  std::optional<unsigned> deliver(TestWindow& target, const std::string& text) {
    EXPECT_TRUE(target.focus(testing::PATIENCE));
    auto captured = focus.capture_pre_recording_focus();
    EXPECT_TRUE(captured);
    auto other = TestWindow::create("quirn-other", "QuirnOther", "overlay stand-in");
    EXPECT_TRUE(other && other->focus(testing::PATIENCE));

    EXPECT_TRUE(focus.focus_target_window());
    EXPECT_TRUE(target.wait_until_active(testing::PATIENCE));
    EXPECT_TRUE(injector.inject_via_clipboard(text));
    return target.wait_for_v_key(testing::PATIENCE);
  }

  std::shared_ptr<XlibWindowSystem> windows = std::make_shared<XlibWindowSystem>();
  FocusTracker focus{windows};
  TextInjector injector{std::make_shared<XclipClipboard>(), windows, ThreadSleeper::instance()};
};

TEST_F(DeliveryX11Test, TextLandsInTheWindowThatHadTheFocus) {
  auto target = TestWindow::create("quirn-editor", "QuirnEditor", "Draft");
  ASSERT_TRUE(target);
  std::string text = "Dictated: Grüße, 世界 🎙 \"quotes\" and $(not a command)";
  auto state = deliver(*target, text);
  ASSERT_TRUE(state) << "no Ctrl+V reached the window";
  EXPECT_TRUE(*state & ControlMask);
  EXPECT_FALSE(*state & ShiftMask);
  EXPECT_EQ(target->read_clipboard(testing::PATIENCE), text);

  auto read = run_child({"xclip", "-selection", "clipboard", "-o"}, "", testing::PATIENCE, true);
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(read->out, text);
  EXPECT_EQ(focus.get_target_window()->app_name, "QuirnEditor");
}

TEST_F(DeliveryX11Test, TerminalsGetCtrlShiftV) {
  auto target = TestWindow::create("kitty", "kitty", "bash");
  ASSERT_TRUE(target);
  auto state = deliver(*target, "ls -la");
  ASSERT_TRUE(state) << "no Ctrl+Shift+V reached the window";
  EXPECT_TRUE(*state & ControlMask);
  EXPECT_TRUE(*state & ShiftMask);
  EXPECT_EQ(target->read_clipboard(testing::PATIENCE), "ls -la");
}

}  // namespace
}  // namespace quirn
