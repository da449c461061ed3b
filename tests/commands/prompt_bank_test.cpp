// The prompt bank's commands as the web UI calls them: JSON in, JSON or error text out.
#include "commands/prompt_bank.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace quirn {
namespace {

using testing::TestApp;

TEST(PromptCommands, PinnedFirstAndUnknownIds) {
  TestApp app;
  auto a = *app.call("add_prompt", {{"title", "A"}, {"content", "first"}, {"tags", "[\"x\"]"}});
  EXPECT_EQ(a.dump().substr(0, 40), R"({"id":1,"title":"A","content":"first","t)");
  EXPECT_EQ(a["pinned"], false);
  EXPECT_EQ(a["created_at"], a["updated_at"]);
  app.clock.advance(std::chrono::seconds(5));
  auto b = *app.call("add_prompt", {{"title", "B"}, {"content", "second"}, {"tags", "[]"}});

  EXPECT_EQ(*app.call("toggle_pin_prompt", {{"id", a["id"]}}), true);
  EXPECT_EQ((*app.call("get_prompts"))[0]["title"], "A");
  EXPECT_EQ(*app.call("toggle_pin_prompt", {{"id", a["id"]}}), false);

  auto missing = app.call("toggle_pin_prompt", {{"id", 42}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Database error: Query returned no rows");
  EXPECT_EQ(*app.call("delete_prompt", {{"id", 42}}), false);
  EXPECT_EQ(*app.call("update_prompt", {{"id", 42}, {"title", "t"}, {"content", "c"}, {"tags", "[]"}}), false);
  EXPECT_EQ(*app.call("update_prompt", {{"id", b["id"]}, {"title", "B2"}, {"content", "c"}, {"tags", "[]"}}), true);
  EXPECT_EQ(*app.call("delete_prompt", {{"id", b["id"]}}), true);
}

}  // namespace
}  // namespace quirn
