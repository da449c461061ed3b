// The vocabulary commands as the web UI calls them: JSON in, JSON or error text out.
#include "commands/vocabulary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using testing::TestApp;

// Follows the table through its life: four words stored, one duplicate refused, one word removed
// by id, three cleared.
TEST(VocabularyCommands, AddListRemoveClear) {
  TestApp app;
  log::LogCapture log;
  auto zebra = app.call("add_vocabulary_word", {{"word", "Zebra"}});
  ASSERT_TRUE(zebra) << zebra.error();
  EXPECT_EQ((*zebra)["word"], "Zebra");
  EXPECT_EQ(zebra->begin().key(), "id");
  EXPECT_TRUE(log.contains("Command: add_vocabulary_word (Zebra)"));
  ASSERT_TRUE(app.call("add_vocabulary_word", {{"word", "apple"}}));
  ASSERT_TRUE(app.call("add_vocabulary_word", {{"word", "zebra"}}));  // case makes a new word
  ASSERT_TRUE(app.call("add_vocabulary_word", {{"word", ""}}));       // stored as given

  auto again = app.call("add_vocabulary_word", {{"word", "Zebra"}});
  ASSERT_FALSE(again);
  // Uniqueness is enforced by the table itself, and the command hands the database's message to
  // the caller unchanged after its prefix.
  EXPECT_EQ(again.error(), "Database error: UNIQUE constraint failed: custom_vocabulary.word");

  auto list = *app.call("get_vocabulary");
  std::vector<std::string> words;
  for (auto& v : list) words.push_back(v["word"]);
  // Sorted by bytes, so uppercase "Zebra" stands before "apple" and its lowercase twin comes last.
  EXPECT_THAT(words, ::testing::ElementsAre("", "Zebra", "apple", "zebra"));

  EXPECT_EQ(*app.call("remove_vocabulary_word", {{"id", 999}}), false);
  // 3.5 is not rounded to an id; the call fails before any row is touched.
  EXPECT_FALSE(app.call("remove_vocabulary_word", {{"id", 3.5}}));
  EXPECT_EQ(*app.call("remove_vocabulary_word", {{"id", (*zebra)["id"]}}), true);
  EXPECT_EQ(*app.call("clear_vocabulary"), 3);
  EXPECT_EQ(*app.call("clear_vocabulary"), 0);
}

// Covers a missing word and one of the wrong type. The capture starts after the app is built, so
// start-up messages cannot disturb the check for an empty log.
TEST(VocabularyCommands, ArgumentErrorsStoreAndLogNothing) {
  TestApp app;
  log::LogCapture log;
  EXPECT_FALSE(app.call("add_vocabulary_word", Json::object()));
  EXPECT_FALSE(app.call("add_vocabulary_word", {{"word", 5}}));
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(app.call("get_vocabulary")->empty());
}

}  // namespace
}  // namespace quirn
