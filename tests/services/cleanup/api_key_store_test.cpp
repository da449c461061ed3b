#include "services/cleanup/api_key_store.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/fake/memory_credential_store.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

class ApiKeyStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<DatabaseService> db = std::move(*DatabaseService::open(dir.path()));
  MemoryCredentialStore credentials;
  ApiKeyStore keys{credentials, *db};
};

TEST_F(ApiKeyStoreTest, EachProviderFindsOnlyItsOwnKey) {
  ASSERT_TRUE(keys.set("openai", "sk-oa"));
  ASSERT_TRUE(keys.set("anthropic", "sk-an"));
  EXPECT_EQ(keys.get("openai"), "sk-oa");
  EXPECT_EQ(keys.get("anthropic"), "sk-an");
  for (const char* other : {"google", "openrouter", "local", "", "OpenAI"}) EXPECT_EQ(keys.get(other), std::nullopt);

  ASSERT_TRUE(keys.set("openai", "sk-oa-2"));  // replaces only that provider's
  EXPECT_EQ(keys.get("openai"), "sk-oa-2");
  EXPECT_EQ(keys.get("anthropic"), "sk-an");

  ASSERT_TRUE(keys.remove());
  EXPECT_TRUE(credentials.secrets.empty());
}

TEST_F(ApiKeyStoreTest, AnOlderSingleKeyMovesToTheStoredProvider) {
  db->set_llm_config("api_key", "sk-legacy-row");
  db->set_llm_config("provider", "anthropic");
  EXPECT_EQ(keys.get("openai"), std::nullopt);
  EXPECT_EQ(keys.get("anthropic"), "sk-legacy-row");
  EXPECT_EQ(credentials.secrets, (std::map<std::string, std::string>{{"llm_api_key:anthropic", "sk-legacy-row"}}));
  EXPECT_EQ(*db->get_llm_config("api_key"), std::nullopt);

  // The credential store's older entry wins over the row, and a provider's
  // own key over both.
  testing::TempDir other_dir;
  auto other_db = std::move(*DatabaseService::open(other_dir.path()));
  MemoryCredentialStore other_credentials;
  other_credentials.secrets = {{"llm_api_key", "sk-legacy"}, {"llm_api_key:google", "sk-own"}};
  other_db->set_llm_config("api_key", "sk-legacy-row");
  other_db->set_llm_config("provider", "google");
  ApiKeyStore other{other_credentials, *other_db};
  EXPECT_EQ(other.get("google"), "sk-own");
  EXPECT_EQ(other_credentials.secrets, (std::map<std::string, std::string>{{"llm_api_key:google", "sk-own"}}));
}

// A name is an account of its own only when it is a known provider's, and a
// key is stored whole or not at all: C strings in the credential store end
// at a NUL, so "anthropic\0x" would be Anthropic's account.
TEST_F(ApiKeyStoreTest, UnknownProvidersAndNulsAreRefused) {
  using namespace std::string_literals;
  ASSERT_TRUE(keys.set("anthropic", "sk-an"));
  struct Case {
    std::string provider, key, error;
  } cases[] = {
      {"anthropic\0x"s, "sk-other", "Unknown provider: anthropic\0x"s},
      {"OpenAI", "sk-other", "Unknown provider: OpenAI"},
      {"", "sk-other", "Unknown provider: "},
      {"anthropic", "SECRET\0TAIL"s, "An API key cannot hold a NUL character"},
  };
  for (const auto& c : cases) {
    auto set = keys.set(c.provider, c.key);
    ASSERT_FALSE(set) << c.error;
    EXPECT_EQ(set.error(), c.error);
    auto replaced = keys.replace(c.provider, c.key);
    ASSERT_FALSE(replaced) << c.error;
    EXPECT_EQ(replaced.error(), c.error);
    EXPECT_EQ(keys.get(c.provider), c.provider == "anthropic" ? std::optional<std::string>("sk-an") : std::nullopt)
        << c.error;
  }
  EXPECT_EQ(credentials.secrets, (std::map<std::string, std::string>{{"llm_api_key:anthropic", "sk-an"}}));
}

// An older key stored with a provider name keys are not kept for was never
// sent anywhere: it stays so, kept for "local".
TEST_F(ApiKeyStoreTest, AnOlderKeyOfAnUnknownProviderGoesNowhere) {
  using namespace std::string_literals;
  credentials.secrets["llm_api_key"] = "sk-legacy";
  db->set_llm_config("provider", "anthropic\0x"s);
  ASSERT_TRUE(keys.migrate_legacy_key());
  EXPECT_EQ(credentials.secrets, (std::map<std::string, std::string>{{"llm_api_key:local", "sk-legacy"}}));
  EXPECT_EQ(keys.get("anthropic"), std::nullopt);
  ASSERT_TRUE(keys.remove());
  EXPECT_TRUE(credentials.secrets.empty());
}

TEST_F(ApiKeyStoreTest, EmptyValuesAreNoKey) {
  credentials.secrets["llm_api_key:openai"] = "";
  credentials.secrets["llm_api_key"] = "";
  db->set_llm_config("api_key", "");
  db->set_llm_config("provider", "openai");
  EXPECT_EQ(keys.get("openai"), std::nullopt);
}

TEST_F(ApiKeyStoreTest, CredentialStoreFailuresAreReportedNotWorkedAround) {
  credentials.fail_writes = true;
  db->set_llm_config("api_key", "sk-legacy");
  db->set_llm_config("provider", "openai");
  auto set = keys.set("openai", "sk-secret-sentinel");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().find("sk-secret-sentinel"), std::string::npos);
  // Nothing falls back to the database, and the older key stays where it is
  // until it can be moved.
  EXPECT_EQ(*db->get_llm_config("api_key"), "sk-legacy");
  EXPECT_FALSE(keys.remove());
  EXPECT_EQ(keys.get("openai"), std::nullopt);

  credentials.fail_writes = false;
  EXPECT_EQ(keys.get("openai"), "sk-legacy");
  credentials.fail_reads = true;
  EXPECT_EQ(keys.get("openai"), std::nullopt);  // an unreadable store counts as empty
}

}  // namespace
}  // namespace quirn
