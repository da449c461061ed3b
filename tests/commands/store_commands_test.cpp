// The store's commands as the web UI calls them: JSON in, JSON or error text out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/log.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using testing::TestApp;

// Four words go in ("Zebra", "apple", "zebra" and the empty one) and the refused duplicate adds
// none. Removing "Zebra" leaves three, which is the count the first clear reports; the second
// finds an empty table and reports 0.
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
  // SQLite's own message passed on behind a "Database error: " prefix, so table and column names
  // are part of the expected text.
  EXPECT_EQ(again.error(), "Database error: UNIQUE constraint failed: custom_vocabulary.word");

  auto list = *app.call("get_vocabulary");
  std::vector<std::string> words;
  for (auto& v : list) words.push_back(v["word"]);
  // Byte order, not insertion order: the empty word leads, and capital Z (0x5A) sorts before
  // lowercase a (0x61).
  EXPECT_THAT(words, ::testing::ElementsAre("", "Zebra", "apple", "zebra"));

  // An id that matches no row is a normal reply of false, whereas a fractional id is refused as an
  // argument error.
  EXPECT_EQ(*app.call("remove_vocabulary_word", {{"id", 999}}), false);
  EXPECT_FALSE(app.call("remove_vocabulary_word", {{"id", 3.5}}));
  EXPECT_EQ(*app.call("remove_vocabulary_word", {{"id", (*zebra)["id"]}}), true);
  EXPECT_EQ(*app.call("clear_vocabulary"), 3);
  EXPECT_EQ(*app.call("clear_vocabulary"), 0);
}

TEST(VocabularyCommands, ArgumentErrorsStoreAndLogNothing) {
  TestApp app;
  log::LogCapture log;
  EXPECT_FALSE(app.call("add_vocabulary_word", Json::object()));
  EXPECT_FALSE(app.call("add_vocabulary_word", {{"word", 5}}));
  // Arguments are parsed before the command logs itself, so a refused call leaves no trace in the
  // log.
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(app.call("get_vocabulary")->empty());
}

TEST(PromptCommands, PinnedFirstAndUnknownIds) {
  TestApp app;
  auto a = *app.call("add_prompt", {{"title", "A"}, {"content", "first"}, {"tags", "[\"x\"]"}});
  // Forty characters reach just into the key after "content". That fixes the order id, title,
  // content and leaves the time fields out of the comparison.
  EXPECT_EQ(a.dump().substr(0, 40), R"({"id":1,"title":"A","content":"first","t)");
  EXPECT_EQ(a["pinned"], false);
  EXPECT_EQ(a["created_at"], a["updated_at"]);
  // Makes B the newer prompt, so a newest-first order would not put A in front; the pin has to do
  // it.
  app.clock.advance(std::chrono::seconds(5));
  auto b = *app.call("add_prompt", {{"title", "B"}, {"content", "second"}, {"tags", "[]"}});

  // The reply is the state after the toggle: true here, false on the second call.
  EXPECT_EQ(*app.call("toggle_pin_prompt", {{"id", a["id"]}}), true);
  EXPECT_EQ((*app.call("get_prompts"))[0]["title"], "A");
  EXPECT_EQ(*app.call("toggle_pin_prompt", {{"id", a["id"]}}), false);

  auto missing = app.call("toggle_pin_prompt", {{"id", 42}});
  ASSERT_FALSE(missing);
  // A toggle has no new state to report for a missing row, so it is an error, while delete and
  // update answer the same id with false.
  EXPECT_EQ(missing.error(), "Database error: Query returned no rows");
  EXPECT_EQ(*app.call("delete_prompt", {{"id", 42}}), false);
  EXPECT_EQ(*app.call("update_prompt", {{"id", 42}, {"title", "t"}, {"content", "c"}, {"tags", "[]"}}), false);
  EXPECT_EQ(*app.call("update_prompt", {{"id", b["id"]}, {"title", "B2"}, {"content", "c"}, {"tags", "[]"}}), true);
  EXPECT_EQ(*app.call("delete_prompt", {{"id", b["id"]}}), true);
}

TEST(ProfileCommands, UpdateKeepsTheStoredCount) {
  TestApp app;
  // No profile yet is a successful reply holding JSON null, not an error.
  EXPECT_EQ(*app.call("get_user_profile"), nullptr);
  // Stored directly with a count of 12, which gives the update below a number to preserve. Editing
  // the text leaves it at 12; clearing the profile sets it back to 0.
  ASSERT_TRUE(app.state->db->save_user_profile("built", 12));
  log::LogCapture log;
  ASSERT_TRUE(app.call("update_user_profile", {{"text", "my own words"}}));
  EXPECT_TRUE(log.contains("Command: update_user_profile"));
  // The command is logged by name, without the profile text.
  EXPECT_FALSE(log.contains_substring("my own words"));
  EXPECT_EQ(*app.call("get_user_profile"), "my own words");
  EXPECT_EQ(*app.state->db->get_profile_transcription_count(), 12);

  ASSERT_TRUE(app.call("clear_user_profile"));
  EXPECT_EQ(*app.state->db->get_profile_transcription_count(), 0);
  EXPECT_EQ(*app.call("get_user_profile"), nullptr);
}

TEST(ProviderCommands, KeyLivesOnlyInTheCredentialStoreOnePerProvider) {
  TestApp app;
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"local","model":"","has_key":false})");

  // A distinctive text, so that the substring searches in the log and in the reply cannot match
  // something else.
  const std::string key = "sk-SENTINEL-123";
  log::LogCapture log;
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openai"}, {"apiKey", key}, {"model", "gpt-4.1-mini"}}));
  EXPECT_TRUE(log.contains("Command: set_llm_provider (provider: openai, model: gpt-4.1-mini)"));
  EXPECT_FALSE(log.contains_substring(key));
  // The account name is "llm_api_key:" followed by the provider, which is how several keys can be
  // kept side by side.
  EXPECT_EQ(app.credentials->secrets, (std::map<std::string, std::string>{{"llm_api_key:openai", key}}));
  EXPECT_EQ(*app.state->db->get_llm_config("api_key"), std::nullopt);
  auto config = *app.call("get_llm_provider_config");
  EXPECT_EQ(config.dump(), R"({"provider":"openai","model":"gpt-4.1-mini","has_key":true})");
  EXPECT_EQ(config.dump().find(key), std::string::npos);

  // Another provider without a new key has none: the key stays the one
  // saved for OpenAI, and comes back with it.
  for (Json api_key : {Json(nullptr), Json("")}) {
    // Null and empty text both count as no new key. Neither creates an account for anthropic, as
    // the full map compared further down confirms.
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "anthropic"}, {"apiKey", api_key}, {"model", "m"}}));
    EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], false);
  }
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "google"}, {"apiKey", "g-key"}, {"model", "g"}}));
  EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], true);
  // apiKey may be left out altogether; the key saved earlier for openai is found again by its
  // account name.
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openai"}, {"model", "gpt"}}));
  EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], true);
  EXPECT_EQ(app.credentials->secrets,
            (std::map<std::string, std::string>{{"llm_api_key:google", "g-key"}, {"llm_api_key:openai", key}}));
  EXPECT_FALSE(app.call("set_llm_provider", {{"provider", "google"}}));  // model is required

  ASSERT_TRUE(app.call("clear_llm_provider"));
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"local","model":"","has_key":false})");
  // Clearing removes the google key as well, although openai was the provider in use.
  EXPECT_TRUE(app.credentials->secrets.empty());
}

// Covers keys saved without a provider in their name, either as the account "llm_api_key" or as
// the "api_key" row of the provider settings. Each must end up under the provider stored beside
// it: the row case with google becomes "llm_api_key:google", and the case without a provider
// becomes "llm_api_key:local".
TEST(ProviderCommands, AnOlderSingleKeyBelongsToTheProviderStoredWithIt) {
  struct Case {
    const char* name;
    std::string account_or_row;  // where the older key is: a credential account or "row"
    std::optional<std::string> provider;
  } cases[] = {
      {"in the credential store", "llm_api_key", "anthropic"},
      {"in the provider settings", "row", "google"},
      {"with no provider (kept for the local model: sent nowhere)", "llm_api_key", std::nullopt},
  };
  for (const auto& c : cases) {
    TestApp app;
    if (c.account_or_row == "row")
      ASSERT_TRUE(app.state->db->set_llm_config("api_key", "sk-old"));
    else
      app.credentials->secrets[c.account_or_row] = "sk-old";
    // Left unset for the last case, where value_or("local") below names the expected owner.
    if (c.provider) ASSERT_TRUE(app.state->db->set_llm_config("provider", *c.provider));
    EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], true) << c.name;
    // Switching to another provider without a key does not take it along.
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openrouter"}, {"apiKey", nullptr}, {"model", "m"}}));
    EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], false) << c.name;
    // Comparing the whole map also shows that the old unnamed account is gone and that openrouter
    // received nothing.
    EXPECT_EQ(app.credentials->secrets,
              (std::map<std::string, std::string>{{"llm_api_key:" + c.provider.value_or("local"), "sk-old"}}))
        << c.name;
    EXPECT_EQ(*app.state->db->get_llm_config("api_key"), std::nullopt) << c.name;
  }
}

// The provider is written first, then the key, then the model. With the credential store refusing
// writes, the call stops at the second step, so the provider is already changed and the model is
// still absent.
TEST(ProviderCommands, CredentialStoreFailure) {
  TestApp app;
  app.credentials->fail_writes = true;
  auto failed = app.call("set_llm_provider", {{"provider", "openai"}, {"apiKey", "sk-new"}, {"model", "m"}});
  ASSERT_FALSE(failed);
  // The error text reaches the web UI, so it must not carry the key that could not be saved.
  EXPECT_EQ(failed.error().find("sk-new"), std::string::npos);
  // The step before the failure stays done; the one after does not run.
  EXPECT_EQ(*app.state->db->get_llm_config("provider"), "openai");
  EXPECT_EQ(*app.state->db->get_llm_config("model"), std::nullopt);
  // Removing keys goes through the same failing store, so clearing reports an error too.
  EXPECT_FALSE(app.call("clear_llm_provider"));
}

TEST(LocalModelCommands, ConstantsAndPresence) {
  TestApp app;
  // An argument the command does not know is ignored.
  EXPECT_EQ(*app.call("get_llm_model_name", {{"extra", 1}}), "Qwen2.5-0.5B-Instruct");
  EXPECT_EQ(*app.call("get_llm_model_size"), "~491MB");
  EXPECT_EQ(*app.call("is_llm_model_downloaded"), false);
}

TEST(StatsCommand, ReturnsTheFiguresInOrder) {
  TestApp app;
  // Stamped with the app's own clock, so the entry falls on the day that the "today" figure
  // counts; "hello there" gives the two words.
  app.state->db->add_transcription("a", "hello there", app.clock.now_unix_ms(), 2500, "transcribe");
  auto stats = *app.call("get_usage_stats");
  EXPECT_EQ(stats.begin().key(), "total_transcriptions");
  EXPECT_EQ(stats["total_words"], 2);
  EXPECT_EQ(stats["transcriptions_today"], 1);
}

}  // namespace
}  // namespace quirn
