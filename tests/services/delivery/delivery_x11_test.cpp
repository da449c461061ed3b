// The whole delivery on a real X display: the focus is captured, another
// window takes it, the remembered window is brought back and the text is
// copied with xclip and pasted with an XTest keystroke.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/log.h"
#include "core/sleeper.h"
#include "platform/linux/child_process.h"
#include "platform/linux/x11_window_system.h"
#include "platform/linux/xclip_clipboard.h"
#include "services/delivery/focus_tracker.h"
#include "services/delivery/text_injector.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/x11_session.h"

#include <X11/X.h>

namespace quirn {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

// Stands in for xclip as a busy machine runs it: takes the text and exits at
// once, and a child it leaves behind takes the selection 0.4 s later. Reads
// ("-o") go to the real xclip.
constexpr const char* LATE_XCLIP = R"(#!/bin/sh
for arg; do [ "$arg" = -o ] && exec xclip "$@"; done
held=$(mktemp) || exit 1
cat >"$held"
(sleep 0.4; xclip "$@" <"$held"; rm -f "$held") </dev/null >/dev/null 2>&1 &
)";

// Puts `text` on the CLIPBOARD and PRIMARY selections with the real xclip and
// waits until both give it.
void hold_on_selections(const std::string& text) {
  XclipClipboard real;
  ASSERT_TRUE(real.write_text(text));
  ASSERT_TRUE(real.write_primary(text));
  auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
  while (real.read_text() != text || real.read_primary() != text) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the selections never held " << text;
    std::this_thread::sleep_for(10ms);
  }
}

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
  TextInjector injector{std::make_shared<XclipClipboard>(), windows, SystemClock::instance(),
                        ThreadSleeper::instance()};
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

TEST_F(DeliveryX11Test, AToolThatTakesTheSelectionLatePastesTheNewTextOrNothing) {
  testing::TempDir dir;
  auto tool = (dir / "xclip").string();
  std::ofstream(tool) << LATE_XCLIP;
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  TextInjector late{std::make_shared<XclipClipboard>(std::vector<std::string>{tool, "-selection", "clipboard"}, 5s,
                                                     std::vector<std::string>{tool, "-selection", "primary"}),
                    windows, SystemClock::instance(), ThreadSleeper::instance()};
  log::LogCapture logs;

  struct Case {
    std::string instance, wm_class;
    bool shift_insert;  // else Ctrl+V, which pastes the CLIPBOARD
  };
  for (const auto& c : std::vector<Case>{{"quirn-editor", "QuirnEditor", false}, {"xterm", "XTerm", true}}) {
    SCOPED_TRACE(c.wm_class);
    hold_on_selections("hunter2, the password copied before");
    auto target = TestWindow::create(c.instance, c.wm_class, "Draft");
    ASSERT_TRUE(target && target->focus(testing::PATIENCE));
    std::string text = "Dictated into " + c.wm_class;
    logs.clear();
    auto pasted = late.inject_via_clipboard(text);
    // A machine too busy to run the tool's child within the bound: nothing is
    // pasted, and the caller or the log says so.
    if (!pasted) {
      EXPECT_TRUE(pasted.error().starts_with("the clipboard did not take the text within")) << pasted.error();
      continue;
    }
    if (logs.contains_substring("the primary selection did not take the text within")) continue;
    // What the window reads when the keystroke arrives is what it pastes.
    if (c.shift_insert) {
      auto state = target->wait_for_insert_key(testing::PATIENCE);
      ASSERT_TRUE(state) << "no Shift+Insert reached the window";
      EXPECT_TRUE(*state & ShiftMask);
      EXPECT_EQ(target->read_primary(testing::PATIENCE), text);
    } else {
      auto state = target->wait_for_v_key(testing::PATIENCE);
      ASSERT_TRUE(state) << "no Ctrl+V reached the window";
      EXPECT_TRUE(*state & ControlMask);
      EXPECT_EQ(target->read_clipboard(testing::PATIENCE), text);
    }
  }
}

}  // namespace
}  // namespace quirn
