// The real Secret Service through libsecret. Runs where a session bus with a
// secret service is present (scripts/test starts one); skipped elsewhere.
#include "platform/linux/secret_service_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace quirn {
namespace {

TEST(SecretServiceStore, StoresReplacesAndRemovesASecret) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: the secret service cannot be reached";
  SecretServiceStore store;
  const std::string account = "quirn-test-" + std::to_string(::getpid());
  auto before = store.get(account);
  if (!before) GTEST_SKIP() << "no secret service on the session bus: " << before.error();
  EXPECT_EQ(*before, std::nullopt);

  ASSERT_TRUE(store.set(account, "first"));
  ASSERT_TRUE(store.set(account, "second"));
  EXPECT_EQ(*store.get(account), "second");
  ASSERT_TRUE(store.remove(account));
  EXPECT_EQ(*store.get(account), std::nullopt);
  EXPECT_TRUE(store.remove(account));  // absent is fine
}

}  // namespace
}  // namespace quirn
