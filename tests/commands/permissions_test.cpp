#include <gtest/gtest.h>

#include "core/log.h"
#include "support/command_harness.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::injection";
using Argv = std::vector<std::string>;

class PermissionCommandsTest : public ::testing::Test {
 protected:
  testing::CommandHarness app;
  log::LogCapture logs;
};

TEST_F(PermissionCommandsTest, AllFourAreAsync) {
  for (auto name : {"open_accessibility_settings", "open_microphone_settings", "open_input_monitoring_settings",
                    "request_input_monitoring_permission"})
    EXPECT_EQ(app.kind_of(name), CommandKind::Async) << name;
}

TEST_F(PermissionCommandsTest, PanesWithoutASettingOnlyLog) {
  app.launcher->installed = {"gnome-control-center", "pavucontrol"};
  EXPECT_TRUE(app.call("open_accessibility_settings")->value().is_null());
  EXPECT_TRUE(app.call("open_input_monitoring_settings")->value().is_null());
  EXPECT_TRUE(app.launcher->started.empty());
  EXPECT_EQ(logs.messages(TARGET), (std::vector<std::string>{"Command: open_accessibility_settings",
                                                             "Command: open_input_monitoring_settings"}));
}

TEST_F(PermissionCommandsTest, MicrophoneOpensTheFirstSoundSettingsFound) {
  struct Case {
    std::set<std::string> installed;
    std::vector<Argv> started;
  } cases[] = {
      {{"gnome-control-center", "pavucontrol"}, {{"gnome-control-center", "sound"}}},
      {{"pavucontrol"}, {{"pavucontrol"}}},
  };
  for (const auto& c : cases) {
    app.launcher->installed = c.installed;
    app.launcher->started.clear();
    auto reply = app.call("open_microphone_settings");
    ASSERT_TRUE(reply && *reply);
    EXPECT_TRUE((*reply)->is_null());
    EXPECT_EQ(app.launcher->started, c.started);
  }
}

TEST_F(PermissionCommandsTest, MicrophoneWithNothingInstalledWarnsAndRejects) {
  auto reply = app.call("open_microphone_settings");
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error(), "No sound settings program found (looked for gnome-control-center and pavucontrol)");
  EXPECT_TRUE(app.launcher->started.empty());
  auto records = logs.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Command: open_microphone_settings");
  EXPECT_EQ(records[1].level, log::Level::Warn);
  EXPECT_EQ(records[1].message, "No sound settings program found (looked for gnome-control-center and pavucontrol)");
}

TEST_F(PermissionCommandsTest, MicrophoneRejectsWithTheStartFailure) {
  app.launcher->installed = {"pavucontrol"};
  app.launcher->fail = "Resource temporarily unavailable (os error 11)";
  auto reply = app.call("open_microphone_settings");
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error(), "Resource temporarily unavailable (os error 11)");
}

TEST_F(PermissionCommandsTest, InputMonitoringAnswersWhetherAKeyCanBeGrabbed) {
  for (bool grant : {true, false}) {
    app.key_probe->grant = grant;
    logs.clear();
    auto reply = app.call("request_input_monitoring_permission");
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, grant);
    EXPECT_EQ(
        logs.messages(TARGET),
        (std::vector<std::string>{
            "Requesting input monitoring permission via event tap...",
            grant ? "Input monitoring permission granted (event tap created)"
                  : "Input monitoring permission not granted (event tap failed - app should now appear in settings)"}));
  }
  EXPECT_EQ(app.key_probe->calls, 2);
}

}  // namespace
}  // namespace quirn
