/*
 * Checks how TextInjector puts text on the clipboard and pastes it with a keystroke chosen for the
 * active window. A paste goes through a fixed path: write the text, wait until the clipboard is
 * seen to hold it, pick the keys, fill the PRIMARY selection too if the keys paste from there,
 * then send the keystroke. A failure to get the text onto the clipboard is returned as an error,
 * while a later failure is only logged, because the user can still paste by hand. Clock, sleeper,
 * clipboard and windows are fakes on one manual time, so the delays are exact.
 */
#include "services/delivery/text_injector.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
constexpr const char* TARGET = "quirn_lib::services::text_injector";

class TextInjectorTest : public ::testing::Test {
 protected:
  // The sleeper and both fakes share this clock, so the times of writes and pastes can be
  // compared. It is declared before them because they refer to it.
  ManualClock clock;
  ManualSleeper sleeper{clock};
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(&clock);
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>(&clock);
  TextInjector injector{clipboard, windows, clock, sleeper};
  log::LogCapture logs;

  // Keeps only the keystrokes, with their times, since the window system records other calls as
  // well.
  std::vector<CallLog::Call> pastes() {
    std::vector<CallLog::Call> out;
    for (const auto& call : windows->calls.entries())
      if (call.what.starts_with("paste")) out.push_back(call);
    return out;
  }
};

TEST_F(TextInjectorTest, CopyOnlyWritesTheTextAndLogs) {
  ASSERT_TRUE(injector.inject_text("Grüße, 世界 🎙"));
  ASSERT_EQ(clipboard->writes.entries().size(), 1u);
  EXPECT_EQ(clipboard->writes.entries()[0].what, "Grüße, 世界 🎙");  // the UTF-8 bytes, unchanged
  EXPECT_TRUE(pastes().empty());
  EXPECT_EQ(logs.messages(TARGET),
            (std::vector<std::string>{"Copying to clipboard: \"Grüße, 世界 🎙\"", "Text copied to clipboard"}));
}

TEST_F(TextInjectorTest, EmptyTextLeavesTheClipboardAlone) {
  ASSERT_TRUE(injector.inject_text(""));
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Empty text, nothing to inject"});
  logs.clear();
  // Both entry points stop on empty text, but only inject_text logs it. This one returns before it
  // touches the clipboard, the windows or the sleeper.
  ASSERT_TRUE(injector.inject_via_clipboard(""));
  EXPECT_TRUE(logs.messages(TARGET).empty());
  EXPECT_TRUE(clipboard->writes.empty());
  EXPECT_TRUE(windows->calls.empty());
  EXPECT_TRUE(sleeper.sleeps().empty());
}

// Only zero length counts as empty; three spaces are copied and pasted like other text.
TEST_F(TextInjectorTest, BlanksAreNotEmpty) {
  ASSERT_TRUE(injector.inject_via_clipboard("   "));
  ASSERT_EQ(clipboard->writes.entries().size(), 1u);
  EXPECT_EQ(pastes().size(), 1u);
}

TEST_F(TextInjectorTest, PasteComesFiftyMillisecondsAfterTheCopy) {
  windows->active = ActiveWindow{3, "Gedit", "notes", 1, "gedit", "Gedit"};
  ASSERT_TRUE(injector.inject_via_clipboard("hello"));
  ASSERT_EQ(clipboard->writes.entries().size(), 1u);
  EXPECT_EQ(clipboard->writes.entries()[0].at_ms, 0);
  ASSERT_EQ(pastes().size(), 1u);
  EXPECT_EQ(pastes()[0].what, "paste Ctrl+V");
  EXPECT_EQ(pastes()[0].at_ms, 50);
  // One sleep in all: the clipboard already holds the text when the 50 ms are over, so no further
  // waiting follows.
  EXPECT_EQ(sleeper.sleeps(), std::vector<milliseconds>{milliseconds(50)});
  EXPECT_TRUE(logs.contains("Auto-paste successful"));
}

TEST_F(TextInjectorTest, PasteWaitsUntilTheClipboardHoldsTheText) {
  // The tool has exited, but the selection changes hands only at 400 ms: a
  // keystroke before then would paste what was copied before.
  clipboard->content = "hunter2";
  // The write reports success but leaves the content alone, and the scheduled step below makes the
  // change at 400 ms.
  clipboard->takes = false;
  sleeper.at(milliseconds(400), [&] { clipboard->content = "hello"; });
  ASSERT_TRUE(injector.inject_via_clipboard("hello"));
  ASSERT_EQ(pastes().size(), 1u);
  // Exactly 400 holds only while a check falls on that moment. A polling step that skips it would
  // paste a little later and change this number.
  EXPECT_EQ(pastes()[0].at_ms, 400);
  EXPECT_TRUE(logs.contains("Auto-paste successful"));
}

TEST_F(TextInjectorTest, ClipboardThatNeverHoldsTheTextGetsNoKeystroke) {
  struct Case {
    // With other text held the error gives just the time limit. With nothing readable it also
    // carries the last read error, which tells a slow clipboard from a broken one.
    std::optional<std::string> held;  // what the clipboard keeps
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"hunter2", "the clipboard did not take the text within 2000 ms; nothing was pasted"},
           {std::nullopt,
            "the clipboard did not take the text within 2000 ms (xclip failed: exited with status 1: Error: target "
            "UTF8_STRING not available); nothing was pasted"},
       }) {
    clipboard->content = c.held;
    clipboard->takes = false;
    // Taken anew for each case, since the clock runs on from the one before.
    int64_t start = sleeper.now_ms();
    auto pasted = injector.inject_via_clipboard("hello");
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error(), c.error);
    EXPECT_GE(sleeper.now_ms() - start, 2000);
    // The wait may run past the limit by the last polling step, but by less than 100 ms.
    EXPECT_LT(sleeper.now_ms() - start, 2100);
    EXPECT_EQ(clipboard->content, c.held);
  }
  EXPECT_TRUE(pastes().empty());
  EXPECT_FALSE(logs.contains("Auto-paste successful"));
}

TEST_F(TextInjectorTest, TerminalsGetCtrlShiftV) {
  windows->active = ActiveWindow{3, "Gnome-terminal", "bash", 1, "gnome-terminal-server", "Gnome-terminal"};
  ASSERT_TRUE(injector.inject_via_clipboard("ls"));
  ASSERT_EQ(pastes().size(), 1u);
  EXPECT_EQ(pastes()[0].what, "paste Ctrl+Shift+V");
}

TEST_F(TextInjectorTest, XtermGetsShiftInsertWithTheTextInThePrimarySelection) {
  windows->active = ActiveWindow{3, "XTerm", "bash", 1, "xterm", "XTerm"};
  ASSERT_TRUE(injector.inject_via_clipboard("ls -l"));
  // The text goes to both selections: Shift+Insert reads PRIMARY, and the clipboard keeps a copy
  // for pasting by hand.
  EXPECT_EQ(clipboard->content, "ls -l");
  EXPECT_EQ(clipboard->primary, "ls -l");
  ASSERT_EQ(pastes().size(), 1u);
  EXPECT_EQ(pastes()[0].what, "paste Shift+Insert");

  // Without the text in PRIMARY, Shift+Insert would paste an older selection:
  // a write that fails, or one the selection never takes, gets no keystroke.
  struct Case {
    // A set error makes the write to PRIMARY fail at once; without one the write succeeds but the
    // selection keeps its old text until the limit passes.
    std::optional<ClipboardError> fail;
    std::string why;
  };
  for (const auto& c : std::vector<Case>{
           {ClipboardError{ClipboardError::Kind::Finish, "exited with status 1"}, "xclip failed: exited with status 1"},
           {std::nullopt, "the primary selection did not take the text within 2000 ms"},
       }) {
    clipboard->primary = "an older selection";
    clipboard->fail_primary = c.fail;
    clipboard->takes_primary = false;
    // Still a success, because the clipboard did take the text; the lost keystroke shows only in
    // the log.
    ASSERT_TRUE(injector.inject_via_clipboard("pwd"));
    EXPECT_EQ(clipboard->content, "pwd");
    // The one paste is the successful one from the start of the test, so neither failure added
    // another.
    EXPECT_EQ(pastes().size(), 1u);
    EXPECT_TRUE(
        logs.contains("Auto-paste failed (text is in clipboard, the primary selection could not be set): " + c.why))
        << c.why;
  }
}

TEST_F(TextInjectorTest, ShiftInsertWaitsUntilThePrimarySelectionHoldsTheText) {
  windows->active = ActiveWindow{3, "XTerm", "bash", 1, "xterm", "XTerm"};
  clipboard->primary = "an older selection";
  // Only PRIMARY is late; the clipboard takes the text at once. The paste at 300 ms shows that the
  // second selection is waited for separately.
  clipboard->takes_primary = false;
  sleeper.at(milliseconds(300), [&] { clipboard->primary = "ls"; });
  ASSERT_TRUE(injector.inject_via_clipboard("ls"));
  ASSERT_EQ(pastes().size(), 1u);
  EXPECT_EQ(pastes()[0].what, "paste Shift+Insert");
  EXPECT_EQ(pastes()[0].at_ms, 300);
}

TEST_F(TextInjectorTest, PasteKeysByProgram) {
  struct Case {
    std::string instance, wm_class;
    PasteKeys keys;
  };
  // The last row has a name that merely begins with "xterm" and must get plain Ctrl+V, so a prefix
  // match would be wrong.
  for (const auto& c : std::vector<Case>{{"xterm", "XTerm", PasteKeys::ShiftInsert},
                                         {"uxterm", "UXTerm", PasteKeys::ShiftInsert},
                                         {"urxvt", "URxvt", PasteKeys::ShiftInsert},
                                         {"kitty", "kitty", PasteKeys::CtrlShiftV},
                                         {"gnome-terminal-server", "Gnome-terminal", PasteKeys::CtrlShiftV},
                                         {"Navigator", "firefox", PasteKeys::CtrlV},
                                         {"xterm-notes", "Notes", PasteKeys::CtrlV}}) {
    ActiveWindow w;
    w.wm_instance = c.instance;
    w.wm_class = c.wm_class;
    // Compared by name so that a failure prints readable keys.
    EXPECT_EQ(paste_keys_name(paste_keys_for(w)), paste_keys_name(c.keys)) << c.instance << " / " << c.wm_class;
  }
  // Other programs' text never goes to the PRIMARY selection.
  windows->active = ActiveWindow{3, "kitty", "bash", 1, "kitty", "kitty"};
  ASSERT_TRUE(injector.inject_via_clipboard("ls"));
  EXPECT_TRUE(clipboard->primary_writes.empty());
}

TEST_F(TextInjectorTest, TerminalRecognition) {
  struct Case {
    std::string instance, wm_class;
    bool terminal;
  };
  // XTerm and URxvt count as terminals here although they paste with Shift+Insert, so being a
  // terminal does not by itself mean Ctrl+Shift+V. An empty name is no terminal, and neither is
  // "terminal-notes", which only contains the word.
  for (const auto& c : std::vector<Case>{{"xterm", "XTerm", true},
                                         {"kitty", "kitty", true},
                                         {"konsole", "konsole", true},
                                         {"Alacritty", "Alacritty", true},
                                         {"org.gnome.Console", "kgx", true},
                                         {"urxvt", "URxvt", true},
                                         {"Navigator", "firefox", false},
                                         {"code", "Code", false},
                                         {"", "", false},
                                         {"terminal-notes", "Notes", false}}) {
    ActiveWindow w;
    w.wm_instance = c.instance;
    w.wm_class = c.wm_class;
    EXPECT_EQ(is_terminal_window(w), c.terminal) << c.instance << " / " << c.wm_class;
  }
}

TEST_F(TextInjectorTest, FailedCopyIsTheErrorAndNothingIsPasted) {
  struct Case {
    ClipboardError error;
    std::string text;
  };
  // The kind of failure picks the opening words: Start gives "Failed to run xclip", Write gives
  // "Failed to write to xclip" and Finish gives "xclip failed". The detail follows unchanged.
  for (const auto& c : std::vector<Case>{
           {{ClipboardError::Kind::Start, "No such file or directory (os error 2)"},
            "Failed to run xclip: No such file or directory (os error 2)"},
           {{ClipboardError::Kind::Write, "Broken pipe (os error 32)"},
            "Failed to write to xclip: Broken pipe (os error 32)"},
           {{ClipboardError::Kind::Finish, "exited with status 1: Error: Can't open display: (null)"},
            "xclip failed: exited with status 1: Error: Can't open display: (null)"},
           {{ClipboardError::Kind::Finish, "timed out after 5000 ms"}, "xclip failed: timed out after 5000 ms"},
       }) {
    clipboard->fail = c.error;
    auto copied = injector.inject_text("hello");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), c.text);
    auto pasted = injector.inject_via_clipboard("hello");
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error(), c.text);
  }
  EXPECT_TRUE(pastes().empty());
  // A failed copy returns before the 50 ms delay, so no time passes at all.
  EXPECT_TRUE(sleeper.sleeps().empty());
  EXPECT_FALSE(logs.contains("Text copied to clipboard"));
}

TEST_F(TextInjectorTest, FailedKeystrokeIsAWarningAndTheTextStaysOnTheClipboard) {
  windows->fail_paste = "the X server has no XTEST extension";
  // The keystroke fails after the text is safely on the clipboard, so the call succeeds and the
  // warning tells the user how to paste it.
  ASSERT_TRUE(injector.inject_via_clipboard("hello"));
  EXPECT_EQ(clipboard->content, "hello");
  auto records = logs.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().level, log::Level::Warn);
  EXPECT_EQ(records.back().message,
            "Auto-paste failed (text is in clipboard, paste with Ctrl+V): the X server has no XTEST extension");

  // The hint has to name the keys that work in the active window, so for kitty it changes to
  // Ctrl+Shift+V.
  windows->active = ActiveWindow{3, "kitty", "bash", 1, "kitty", "kitty"};
  ASSERT_TRUE(injector.inject_via_clipboard("hello"));
  EXPECT_EQ(logs.records().back().message,
            "Auto-paste failed (text is in clipboard, paste with Ctrl+Shift+V): the X server has no XTEST extension");
}

TEST_F(TextInjectorTest, UnreachableDisplayAtPasteTimeFallsBackToCtrlV) {
  // The active window cannot be found out, so no program name is there to choose by. The paste
  // still goes ahead with the common keys.
  windows->fail_query = "no X display: DISPLAY is not set";
  ASSERT_TRUE(injector.inject_via_clipboard("hello"));
  ASSERT_EQ(pastes().size(), 1u);
  EXPECT_EQ(pastes()[0].what, "paste Ctrl+V");
}

}  // namespace
}  // namespace quirn
