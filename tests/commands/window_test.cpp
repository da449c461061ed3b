// set_window_alpha, set_window_opacity and set_tray_recording on the fake shell.
#include <gtest/gtest.h>

#include "core/log.h"
#include "services/dictation/tray_status.h"
#include "support/command_harness.h"

namespace quirn {
namespace {

using testing::CommandHarness;

// Values outside 0 to 1 reach the window unchanged, as 1.5 and -0.2 show. The log avoids
// exponents: 1e-7 is written as 0.0000001.
TEST(WindowCommands, AlphaIsPassedAsGivenAndLoggedInPlainDecimal) {
  struct Case {
    Json alpha;
    std::string logged;
  };
  for (const auto& c :
       std::vector<Case>{{1, "1"}, {0.85, "0.85"}, {0, "0"}, {1.5, "1.5"}, {-0.2, "-0.2"}, {1e-7, "0.0000001"}}) {
    // A new harness for each case, so the list of window calls holds the one made by this case.
    CommandHarness app;
    log::LogCapture log;
    EXPECT_EQ(app.call("set_window_alpha", {{"alpha", c.alpha}}), std::optional<Reply>(Json()));
    EXPECT_EQ(log.messages("quirn_lib::commands::window"),
              std::vector<std::string>{"Command: set_window_alpha(" + c.logged + ")"});
    // The number is read as a double before formatting, so the JSON integer 1 and a fraction such
    // as 0.85 take the same route.
    EXPECT_EQ(app.shell->window("main")->calls(),
              std::vector<std::string>{fmt::format("set_alpha({})", c.alpha.get<double>())});
  }
}

TEST(WindowCommands, OpacitySetsTheBackgroundAndChecksItsBytes) {
  CommandHarness app;
  log::LogCapture log;
  EXPECT_EQ(app.call("set_window_opacity", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}), std::optional<Reply>(Json()));
  EXPECT_EQ(app.shell->window("main")->calls(), std::vector<std::string>{"set_background_color(0,0,0,0)"});
  EXPECT_EQ(log.messages("quirn_lib::commands::window"),
            std::vector<std::string>{"Command: set_window_opacity rgba(0,0,0,0)"});

  log.clear();
  // 256 is one past the largest byte. It is refused while the arguments are read, so not even the
  // command line is logged.
  auto refused = app.call("set_window_opacity", {{"r", 256}, {"g", 0}, {"b", 0}, {"a", 0}});
  ASSERT_TRUE(refused && !*refused);
  EXPECT_TRUE(log.messages("quirn_lib::commands::window").empty());

  // From here on the fake window reports an error. The opacity command puts its own words before
  // the cause, while the alpha command passes the cause on alone.
  app.shell->window("main")->fail("loop ended");
  EXPECT_EQ(*app.call("set_window_opacity", {{"r", 1}, {"g", 2}, {"b", 3}, {"a", 4}}),
            Reply(std::unexpected("Failed to set background color: loop ended")));
  EXPECT_EQ(*app.call("set_window_alpha", {{"alpha", 1}}), Reply(std::unexpected("loop ended")));
}

TEST(WindowCommands, WithoutAMainWindowBothAnswerMainWindowNotFound) {
  CommandHarness app;
  app.shell->set_window("main", nullptr);
  EXPECT_EQ(*app.call("set_window_alpha", {{"alpha", 0.5}}), Reply(std::unexpected("Main window not found")));
  EXPECT_EQ(*app.call("set_window_opacity", {{"r", 1}, {"g", 2}, {"b", 3}, {"a", 4}}),
            Reply(std::unexpected("Main window not found")));
}

// Image, template flag and tooltip change together. macOS tints a template image to suit the menu
// bar and shows a non-template one in its own colours, so the flag has to follow the image.
TEST(TrayCommand, SwitchesBetweenTheRecordingAndTheIdleForm) {
  CommandHarness app;
  log::LogCapture log;
  EXPECT_EQ(app.call("set_tray_recording", {{"recording", true}}), std::optional<Reply>(Json()));
  auto tray = app.shell->tray();
  EXPECT_EQ(tray->image(), recording_tray_image());
  EXPECT_EQ(tray->is_template(), std::optional<bool>(false));
  EXPECT_EQ(tray->tooltip(), std::optional<std::string>("Quirn_ I - Recording..."));
  EXPECT_EQ(app.call("set_tray_recording", {{"recording", false}}), std::optional<Reply>(Json()));
  EXPECT_EQ(tray->image(), idle_tray_image());
  EXPECT_EQ(tray->is_template(), std::optional<bool>(true));
  EXPECT_EQ(tray->tooltip(), std::optional<std::string>("Quirn_ I"));
  // These lines are logged under the audio target, not the window one.
  EXPECT_EQ(log.messages("quirn_lib::commands::audio"),
            (std::vector<std::string>{"Command: set_tray_recording(true)", "Command: set_tray_recording(false)"}));

  // The tray is in its idle form at this point, so finding the recording image afterwards proves
  // that the image is set before the tooltip.
  tray->fail(FakeTrayIcon::Op::SetTooltip, "gone");
  EXPECT_EQ(*app.call("set_tray_recording", {{"recording", true}}),
            Reply(std::unexpected("Failed to set tooltip: gone")));
  EXPECT_EQ(tray->image(), recording_tray_image());  // the steps before stay applied

  app.shell->set_tray("main-tray", nullptr);
  log.clear();
  EXPECT_EQ(*app.call("set_tray_recording", {{"recording", true}}), Reply(std::unexpected("Tray icon not found")));
  // The command logs itself before it looks for the tray icon, so the line appears even when the
  // call fails.
  EXPECT_EQ(log.messages("quirn_lib::commands::audio"), std::vector<std::string>{"Command: set_tray_recording(true)"});
}

}  // namespace
}  // namespace quirn
