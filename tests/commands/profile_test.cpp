// The user profile's commands as the web UI calls them: JSON in, JSON or error text out.
#include "commands/profile.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using testing::TestApp;

TEST(ProfileCommands, UpdateKeepsTheStoredCount) {
  TestApp app;
  EXPECT_EQ(*app.call("get_user_profile"), nullptr);
  ASSERT_TRUE(app.state->db->save_user_profile("built", 12));
  log::LogCapture log;
  ASSERT_TRUE(app.call("update_user_profile", {{"text", "my own words"}}));
  EXPECT_TRUE(log.contains("Command: update_user_profile"));
  EXPECT_FALSE(log.contains_substring("my own words"));
  EXPECT_EQ(*app.call("get_user_profile"), "my own words");
  EXPECT_EQ(*app.state->db->get_profile_transcription_count(), 12);

  ASSERT_TRUE(app.call("clear_user_profile"));
  EXPECT_EQ(*app.state->db->get_profile_transcription_count(), 0);
  EXPECT_EQ(*app.call("get_user_profile"), nullptr);
}

}  // namespace
}  // namespace quirn
