/*
 * Drives the focus and text-injection commands by name through a harness whose windows, clipboard
 * and timers record what happens to them and when. A typical test makes a window active, captures
 * it, moves the focus elsewhere, then injects text and compares the records with exact millisecond
 * stamps. The order to keep is: activate the captured window at 0 ms, copy at 200 ms and, for the
 * clipboard variant, paste at 250 ms. A reply is checked in two layers, first that one arrived,
 * then whether it holds a value or an error.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/command_harness.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
constexpr const char* TARGET = "quirn_lib::commands::injection";

// The first number is the id that later appears in "activate 7"; the fourth field is the process
// id reported as process_id.
ActiveWindow editor() { return {7, "Gedit", "notes.txt", 4242, "gedit", "Gedit"}; }
ActiveWindow browser() { return {9, "firefox", "Inbox", 99, "Navigator", "firefox"}; }

class InjectionCommandsTest : public ::testing::Test {
 protected:
  // Flattens the window records to strings such as "250 paste Ctrl+V", so one vector comparison
  // covers order, time and content together.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& c : app.windows->calls.entries()) out.push_back(std::to_string(c.at_ms) + " " + c.what);
    return out;
  }

  testing::CommandHarness app;
  log::LogCapture logs;
};

TEST_F(InjectionCommandsTest, TargetWindowIsNullUntilCapturedAndAfterClear) {
  EXPECT_TRUE(app.call("get_target_window")->value().is_null());
  app.windows->active = editor();
  ASSERT_TRUE(app.call("capture_focus")->has_value());
  app.windows->active = browser();
  // The second capture replaces the first, so from here on the browser is the remembered window.
  auto second = app.call("capture_focus");
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(second->value().dump(), R"({"app_name":"firefox","title":"Inbox","process_id":99})");
  EXPECT_EQ(app.call("get_target_window")->value(), second->value());
  EXPECT_TRUE(app.call("clear_focus")->value().is_null());
  EXPECT_TRUE(app.call("get_target_window")->value().is_null());
  // Captures leave a log line under this target; reading and clearing the window, both done above,
  // leave none.
  EXPECT_EQ(logs.messages(TARGET), (std::vector<std::string>{"Command: capture_focus", "Command: capture_focus"}));
}

TEST_F(InjectionCommandsTest, FailedCaptureRepliesTheErrorAndKeepsTheEarlierWindow) {
  app.windows->active = editor();
  ASSERT_TRUE(app.call("capture_focus")->has_value());
  app.windows->fail_query = "cannot open X display \":0\"";
  auto reply = app.call("capture_focus");
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error(), "Failed to get active window: cannot open X display \":0\"");
  EXPECT_EQ(app.call("get_target_window")->value()["app_name"], "Gedit");
}

TEST_F(InjectionCommandsTest, InjectRestoresWaitsThenCopies) {
  app.windows->active = editor();
  app.windows->windows = {editor(), browser()};
  ASSERT_TRUE(app.call("capture_focus")->has_value());
  app.windows->active = browser();  // the user moved on meanwhile
  // Drops what the setup recorded, so the comparison below sees just the injection's own calls.
  app.windows->calls.clear();
  logs.clear();

  auto reply = app.call_after(milliseconds(200), "inject_text", {{"text", "Hello \"there\""}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_TRUE(reply->value().is_null());
  // A single activation and no keystroke: this command ends with the copy.
  EXPECT_EQ(calls(), std::vector<std::string>{"0 activate 7"});
  ASSERT_EQ(app.clipboard->writes.entries().size(), 1u);
  EXPECT_EQ(app.clipboard->writes.entries()[0].at_ms, 200);
  EXPECT_EQ(app.clipboard->writes.entries()[0].what, "Hello \"there\"");
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Command: inject_text(\"Hello \"there\"\")"});
}

TEST_F(InjectionCommandsTest, InjectViaClipboardPastesFiftyMillisecondsAfterTheCopy) {
  app.windows->active = editor();
  app.windows->windows = {editor()};
  ASSERT_TRUE(app.call("capture_focus")->has_value());
  app.windows->calls.clear();
  auto reply = app.call_after(milliseconds(200), "inject_text_via_clipboard", {{"text", "dictated"}});
  ASSERT_TRUE(reply && *reply);
  // The 200 ms pause plus 50 ms after the copy gives 250; the active window is queried at that
  // moment, just before the keystroke.
  EXPECT_EQ(calls(), (std::vector<std::string>{"0 activate 7", "250 query", "250 paste Ctrl+V"}));
  EXPECT_EQ(app.clipboard->writes.entries().at(0).at_ms, 200);
  EXPECT_TRUE(logs.contains("Command: inject_text_via_clipboard(\"dictated\")"));
}

TEST_F(InjectionCommandsTest, EmptyTextStillRestoresAndWaitsButTouchesNothing) {
  app.windows->active = editor();
  app.windows->windows = {editor()};
  ASSERT_TRUE(app.call("capture_focus")->has_value());
  for (auto command : {"inject_text", "inject_text_via_clipboard"}) {
    app.windows->calls.clear();
    auto reply = app.call_after(milliseconds(200), command, {{"text", ""}});
    ASSERT_TRUE(reply && *reply) << command;
    // The clock runs on across both rounds, so the activation is looked for relative to the
    // present: a round that ends at 400 ms must have activated at 200.
    EXPECT_EQ(calls(), std::vector<std::string>{std::to_string(app.sleeper.now_ms() - 200) + " activate 7"});
  }
  // Nothing is written, so an empty text leaves the clipboard's earlier content in place.
  EXPECT_TRUE(app.clipboard->writes.empty());
  EXPECT_TRUE(logs.contains("Command: inject_text(\"\")"));
  // The pause waits on the timer queue; no worker sleeps through it.
  EXPECT_TRUE(app.sleeper.sleeps().empty());
}

TEST_F(InjectionCommandsTest, WithoutARememberedWindowTheTextStillGoesToTheClipboard) {
  // Nothing was captured, so there is no window to bring back; the copy goes ahead regardless.
  auto reply = app.call_after(milliseconds(200), "inject_text", {{"text", "hello"}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(app.clipboard->content, "hello");
}

TEST_F(InjectionCommandsTest, CopyFailureRejectsWithTheInjectorsText) {
  // The error text grows in layers: Kind::Start adds "Failed to run xclip: ", and the command puts
  // "Failed to inject text: " before that.
  app.clipboard->fail = ClipboardError{ClipboardError::Kind::Start, "No such file or directory (os error 2)"};
  for (auto command : {"inject_text", "inject_text_via_clipboard"}) {
    auto reply = app.call_after(milliseconds(200), command, {{"text", "hello"}});
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error(), "Failed to inject text: Failed to run xclip: No such file or directory (os error 2)");
  }
  // A paste after a failed copy would insert whatever the clipboard held before.
  for (const auto& c : app.windows->calls.entries()) EXPECT_FALSE(c.what.starts_with("paste"));
}

TEST_F(InjectionCommandsTest, RefusedKeystrokeStillRepliesNullWithTheTextOnTheClipboard) {
  app.windows->fail_paste = "the X server has no XTEST extension";
  auto reply = app.call_after(milliseconds(200), "inject_text_via_clipboard", {{"text", "hello"}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(app.clipboard->content, "hello");
}

TEST_F(InjectionCommandsTest, MissingTextIsRejectedBeforeAnythingRuns) {
  // The argument is there but is a number; it must be turned down before the command logs a line
  // or starts its timer.
  auto reply = app.call("inject_text", {{"text", 5}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(*reply);
  EXPECT_EQ(app.timers.pending(), 0u);
  EXPECT_TRUE(logs.messages(TARGET).empty());
}

TEST_F(InjectionCommandsTest, AllFiveAreAsynchronous) {
  for (auto name : {"capture_focus", "get_target_window", "clear_focus", "inject_text", "inject_text_via_clipboard"})
    EXPECT_EQ(app.kind_of(name), CommandKind::Async) << name;
}

}  // namespace
}  // namespace quirn
