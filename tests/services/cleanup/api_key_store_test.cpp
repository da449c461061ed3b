#include "services/cleanup/api_key_store.h"

#include <gtest/gtest.h>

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

TEST_F(ApiKeyStoreTest, LegacyRowIsReadUntilAKeyIsSet) {
  EXPECT_EQ(keys.get(), std::nullopt);
  db->set_llm_config("api_key", "sk-legacy");
  EXPECT_EQ(keys.get(), "sk-legacy");

  ASSERT_TRUE(keys.set("sk-new"));
  EXPECT_EQ(credentials.secrets.begin()->second, "sk-new");
  EXPECT_EQ(*db->get_llm_config("api_key"), std::nullopt);
  EXPECT_EQ(keys.get(), "sk-new");

  ASSERT_TRUE(keys.remove());
  EXPECT_EQ(keys.get(), std::nullopt);
  EXPECT_TRUE(credentials.secrets.empty());
}

TEST_F(ApiKeyStoreTest, EmptyValuesAreNoKey) {
  credentials.secrets["llm_api_key"] = "";
  db->set_llm_config("api_key", "");
  EXPECT_EQ(keys.get(), std::nullopt);
}

TEST_F(ApiKeyStoreTest, CredentialStoreFailuresAreReportedNotWorkedAround) {
  credentials.fail_writes = true;
  db->set_llm_config("api_key", "sk-legacy");
  auto set = keys.set("sk-secret-sentinel");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().find("sk-secret-sentinel"), std::string::npos);
  // Nothing falls back to the database.
  EXPECT_EQ(*db->get_llm_config("api_key"), "sk-legacy");
  EXPECT_FALSE(keys.remove());

  credentials.fail_reads = true;
  EXPECT_EQ(keys.get(), "sk-legacy");  // an unreadable store counts as empty
}

}  // namespace
}  // namespace quirn
