/*
 * Feeds window, tray, shortcut and reopen events into ShellEvents by hand and checks what comes
 * out: calls on the fake main window, log lines and runs of the quit callback. The fake window's
 * call list and the log capture both accumulate within a test, so a later expectation repeats the
 * earlier entries. The fixture's events object has no tray query; one test builds its own with a
 * query it can flip.
 */
#include "app/shell_events.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_shell.h"

namespace quirn {
namespace {

// Members are initialised in declaration order, so shell and quits must stay above events, which
// is built from them.
struct ShellEventsTest : ::testing::Test {
  FakeShell shell;
  int quits = 0;
  ShellEvents events{shell, [this] { ++quits; }};
  log::LogCapture log;
  std::vector<std::string> main_calls() { return shell.window("main")->calls(); }
};

TEST_F(ShellEventsTest, ClosingMainHidesItAndClosingAnyOtherWindowDoesNothing) {
  events.on_close_request("main");
  EXPECT_EQ(main_calls(), std::vector<std::string>{"hide"});
  EXPECT_EQ(log.messages("quirn_lib"), std::vector<std::string>{"Window hidden (app still running in tray)"});
  events.on_close_request("overlay");
  EXPECT_TRUE(shell.window("overlay")->calls().empty());
  EXPECT_EQ(log.messages("quirn_lib").size(), 1u);
  // Without a main window the line is still written.
  shell.set_window("main", nullptr);
  events.on_close_request("main");
  // The line is written even though there is no window left to hide.
  EXPECT_EQ(log.messages("quirn_lib").size(), 2u);
  EXPECT_EQ(quits, 0);
}

TEST_F(ShellEventsTest, TrayMenuShowsHidesAndQuits) {
  events.on_tray_menu("show");
  events.on_tray_menu("hide");
  // An unknown item id leaves no call and no log line.
  events.on_tray_menu("other");
  EXPECT_EQ(main_calls(), (std::vector<std::string>{"show", "set_focus", "hide"}));
  EXPECT_EQ(quits, 0);
  events.on_tray_menu("quit");
  EXPECT_EQ(quits, 1);
  // Same quit callback as the menu item, but a log line of its own.
  events.on_quit_shortcut();
  EXPECT_EQ(quits, 2);
  EXPECT_EQ(log.messages("quirn_lib"),
            (std::vector<std::string>{"Show window menu item clicked", "Hide window menu item clicked",
                                      "Quit menu item clicked", "Quit shortcut pressed"}));
}

TEST_F(ShellEventsTest, WithoutATrayClosingMainMinimizesIt) {
  bool tray = false;
  // The query reads tray by reference and is asked at each close, so flipping the flag turns
  // minimize into hide.
  ShellEvents without_tray{shell, [this] { ++quits; }, [&tray] { return tray; }};
  without_tray.on_close_request("main");
  EXPECT_EQ(main_calls(), std::vector<std::string>{"minimize"});
  // A tray that shows up later is used from then on.
  tray = true;
  without_tray.on_close_request("main");
  EXPECT_EQ(main_calls(), (std::vector<std::string>{"minimize", "hide"}));
  EXPECT_EQ(log.messages("quirn_lib"),
            (std::vector<std::string>{"Window minimized (no system tray to bring it back from)",
                                      "Window hidden (app still running in tray)"}));
  EXPECT_EQ(quits, 0);
}

TEST_F(ShellEventsTest, ReopenShowsAndFocusesMain) {
  events.on_reopen();
  EXPECT_EQ(main_calls(), (std::vector<std::string>{"show", "set_focus"}));
  shell.set_window("main", nullptr);
  events.on_reopen();
  EXPECT_EQ(log.messages("quirn_lib"), (std::vector<std::string>{"App reopen requested (dock icon clicked)",
                                                                 "App reopen requested (dock icon clicked)"}));
}

}  // namespace
}  // namespace quirn
