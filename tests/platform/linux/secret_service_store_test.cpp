// The real Secret Service through libsecret. Runs where a session bus with a
// secret service is present (scripts/test starts one); skipped elsewhere.
// The tests that lock the keyring run only on the private one scripts/test
// starts, whose password it gives in QUIRN_TEST_KEYRING_PASSWORD: they lock
// it, refuse its unlock prompt as a person closing it would, and unlock it
// again with the password.
#include "platform/linux/secret_service_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "services/cleanup/api_key_store.h"
#include "services/dictation/dictation_run.h"
#include "support/dictation_harness.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/x11_inspect.h"

namespace quirn {
namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;
using Read = std::expected<std::optional<std::string>, std::string>;
using Done = std::expected<void, std::string>;

// Why the Secret Service tests cannot run here, or nothing.
std::optional<std::string> no_secret_service() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return "no session bus: the secret service cannot be reached";
  if (auto probe = SecretServiceStore().get("quirn-test-probe"); !probe)
    return "no secret service on the session bus: " + probe.error();
  return std::nullopt;
}

std::string test_account() { return "quirn-test-" + std::to_string(::getpid()); }

// Locks the default collection, as the desktop does at a screen lock.
bool lock_keyring() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return g_clear_error(&error), false;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (collection) {
    GList* objects = g_list_append(nullptr, collection);
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
    g_list_free(objects);
    g_object_unref(collection);
  }
  g_clear_error(&error);
  g_object_unref(service);
  return locked;
}

GVariant* call_keyring(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                       GVariant* args, const GVariantType* reply) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, args, reply,
                                                 G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
  if (error) ADD_FAILURE() << method << ": " << error->message;
  g_clear_error(&error);
  return answer;
}

// Unlocks the default collection with its password and no prompt, through
// gnome-keyring's own call for it, as typing the password into the prompt
// would.
bool unlock_keyring(const std::string& password) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  constexpr const char* SERVICE_PATH = "/org/freedesktop/secrets";
  bool unlocked = false;
  GVariant* session = call_keyring(bus, SERVICE_PATH, "org.freedesktop.Secret.Service", "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
  GVariant* alias = call_keyring(bus, SERVICE_PATH, "org.freedesktop.Secret.Service", "ReadAlias",
                                 g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
  if (session && alias) {
    const char* session_path = nullptr;
    const char* collection_path = nullptr;
    g_variant_get(session, "(v&o)", nullptr, &session_path);
    g_variant_get(alias, "(&o)", &collection_path);
    GVariant* secret =
        g_variant_new("(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
                      "text/plain");
    GVariant* done =
        call_keyring(bus, SERVICE_PATH, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                     "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection_path, secret), nullptr);
    unlocked = done != nullptr;
    if (done) g_variant_unref(done);
    if (GVariant* closed = call_keyring(bus, session_path, "org.freedesktop.Secret.Session", "Close", nullptr, nullptr))
      g_variant_unref(closed);
  }
  if (session) g_variant_unref(session);
  if (alias) g_variant_unref(alias);
  g_object_unref(bus);
  return unlocked;
}

// The processes named `name`.
std::vector<pid_t> processes_named(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string comm;
    std::getline(std::ifstream(entry.path() / "comm"), comm);
    if (comm == name) found.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
  }
  return found;
}

// Closes each shown window of gcr's prompter (the keyring's unlock prompt)
// until `answered()` holds, as a person refusing every prompt would; returns
// how many it closed. Without a display the prompter cannot start, and the
// keyring takes each prompt as dismissed itself (none is counted).
size_t refuse_prompts_until(const std::function<bool()>& answered) {
  std::set<uint64_t> closed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answered()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the keyring's call never answered";
      std::abort();  // the keyring would hold every later test
    }
    if (!std::getenv("DISPLAY")) continue;
    for (pid_t prompter : processes_named("gcr-prompter"))
      for (uint64_t window : testing::app_windows(prompter))
        if (auto facts = testing::window_facts(window); facts && facts->mapped && testing::request_close(window))
          closed.insert(window);
  }
  return closed.size();
}

// Runs `call` on a thread of its own and refuses every unlock prompt until
// it has answered.
template <typename T>
T refusing_prompts(std::function<T()> call) {
  std::packaged_task<T()> task(std::move(call));
  auto answer = task.get_future();
  std::thread(std::move(task)).detach();  // on a failure below it is left waiting
  refuse_prompts_until([&] { return answer.wait_for(milliseconds(100)) == std::future_status::ready; });
  return answer.get();
}

// Waits until an unlock prompt is shown.
bool prompt_shown() {
  const auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    for (pid_t prompter : processes_named("gcr-prompter"))
      for (uint64_t window : testing::app_windows(prompter))
        if (auto facts = testing::window_facts(window); facts && facts->mapped) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

// The private keyring of scripts/test, locked for one test and unlocked
// again at its end.
class LockedKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = no_secret_service()) GTEST_SKIP() << *why;
    const char* password = std::getenv("QUIRN_TEST_KEYRING_PASSWORD");
    if (!password) GTEST_SKIP() << "not the test keyring of scripts/test: it is not locked here";
    password_ = password;
  }
  void TearDown() override {
    if (locked_) EXPECT_TRUE(unlock_keyring(password_));
  }
  void lock() {
    ASSERT_TRUE(lock_keyring());
    locked_ = true;
  }
  void unlock() {
    ASSERT_TRUE(unlock_keyring(password_));
    locked_ = false;
  }

  SecretServiceStore store;
  std::string password_;
  bool locked_ = false;
};

TEST(SecretServiceStore, StoresReplacesAndRemovesASecret) {
  if (auto why = no_secret_service()) GTEST_SKIP() << *why;
  SecretServiceStore store;
  const std::string account = test_account();
  EXPECT_EQ(*store.get(account), std::nullopt);

  ASSERT_TRUE(store.set(account, "first"));
  ASSERT_TRUE(store.set(account, "second"));
  EXPECT_EQ(*store.get(account), "second");
  ASSERT_TRUE(store.remove(account));
  EXPECT_EQ(*store.get(account), std::nullopt);
  EXPECT_TRUE(store.remove(account));  // absent is fine
}

// libsecret takes C strings: "a\0b" would be the item of "a", and a secret
// would be cut at its NUL.
TEST(SecretServiceStore, NamesAndSecretsHoldingNulAreRefused) {
  if (auto why = no_secret_service()) GTEST_SKIP() << *why;
  SecretServiceStore store;
  const std::string account = test_account();
  ASSERT_TRUE(store.set(account, "kept"));
  const std::string cut = account + "\0x"s;
  EXPECT_FALSE(store.set(cut, "other"));
  EXPECT_FALSE(store.set(account, "SECRET\0TAIL"s));
  EXPECT_FALSE(store.get(cut));
  EXPECT_FALSE(store.remove(cut));
  EXPECT_EQ(*store.get(account), "kept");
  ASSERT_TRUE(store.remove(account));
}

// A locked keyring whose unlock prompt is refused keeps its secrets: a read
// or a removal then fails, never answering "absent" or "removed".
TEST_F(LockedKeyringTest, ARefusedUnlockIsAnErrorAndTheSecretStays) {
  const std::string account = test_account();
  ASSERT_TRUE(store.set(account, "SECRET"));
  lock();

  auto read = refusing_prompts<Read>([&] { return store.get(account); });
  ASSERT_FALSE(read) << (read->has_value() ? **read : "absent");
  EXPECT_EQ(read.error(), "Credential store error: the keyring is locked");
  auto removed = refusing_prompts<Done>([&] { return store.remove(account); });
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Credential store error: the keyring is locked");
  EXPECT_FALSE(refusing_prompts<Done>([&] { return store.set(account, "OTHER"); }));
  // No item at all is a real answer, locked or not.
  auto none = refusing_prompts<Read>([&] { return store.get(account + "-none"); });
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  unlock();
  EXPECT_EQ(*store.get(account), "SECRET");
  ASSERT_TRUE(store.remove(account));
  EXPECT_EQ(*store.get(account), std::nullopt);
}

// The older single key, saved while OpenAI was chosen, with the keyring
// locked and its prompt refused: the move does not count as done, the
// provider cannot change past it, and once the keyring is unlocked the key
// reaches OpenAI's account only.
TEST_F(LockedKeyringTest, AnOlderKeyMovesOnlyOnARealAnswer) {
  testing::TempDir dir;
  auto db = std::move(*DatabaseService::open(dir.path()));
  ApiKeyStore keys(store, *db);
  ASSERT_TRUE(keys.remove());
  ASSERT_TRUE(store.set("llm_api_key", "SK-LEGACY-OPENAI"));
  ASSERT_TRUE(db->set_llm_config("provider", "openai"));
  lock();

  auto moved = refusing_prompts<Done>([&] { return keys.migrate_legacy_key(); });
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Credential store error: the keyring is locked");
  EXPECT_FALSE(refusing_prompts<Done>([&] { return keys.set("anthropic", "sk-an"); }));

  unlock();
  EXPECT_EQ(*store.get("llm_api_key:anthropic"), std::nullopt);
  EXPECT_EQ(keys.get("anthropic"), std::nullopt);
  EXPECT_EQ(keys.get("openai"), "SK-LEGACY-OPENAI");
  EXPECT_EQ(*store.get("llm_api_key"), std::nullopt);
  ASSERT_TRUE(keys.remove());
}

// Clearing every provider's key on a locked keyring asks once: the one
// refused prompt leaves every key in place, and an unlock lets them all go.
TEST_F(LockedKeyringTest, ClearingEveryKeyAsksOnceAndRemovesAllOrNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: no prompt can be counted";
  testing::TempDir dir;
  auto db = std::move(*DatabaseService::open(dir.path()));
  ApiKeyStore keys(store, *db);
  ASSERT_TRUE(keys.remove());
  for (const char* provider : {"openai", "anthropic", "google"})
    ASSERT_TRUE(keys.set(provider, std::string("sk-") + provider));
  lock();

  auto cleared = std::async(std::launch::async, [&] { return keys.remove(); });
  EXPECT_EQ(refuse_prompts_until([&] { return cleared.wait_for(milliseconds(100)) == std::future_status::ready; }), 1u);
  auto refused = cleared.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Credential store error: the keyring is locked");

  unlock();
  for (const char* provider : {"openai", "anthropic", "google"})
    EXPECT_EQ(keys.get(provider), std::string("sk-") + provider) << provider;
  ASSERT_TRUE(keys.remove());
  for (const char* provider : {"openai", "anthropic", "google"}) EXPECT_EQ(keys.get(provider), std::nullopt);
}

// Three dictations while the unlock prompt stays unanswered, each giving up
// on the key at its bound: the person is asked once, not once more for each
// dictation after the prompt is refused. After an unlock the next dictation
// uses the key.
TEST_F(LockedKeyringTest, DictationsDuringOneUnlockPromptAskOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: no prompt can be counted";
  testing::DictationHarness h(&store);
  ASSERT_TRUE(h.api_keys->remove());
  ASSERT_TRUE(h.db->set_llm_config("provider", "anthropic"));
  ASSERT_TRUE(h.db->set_llm_config("model", "claude"));
  ASSERT_TRUE(h.api_keys->set("anthropic", "sk-an"));
  auto dictate = [&] {
    EXPECT_TRUE(h.mic.start());
    return std::async(std::launch::async,
                      [&] { return stop_and_process(h.services(), h.runtime(), {}, 1234, "transcribe"); });
  };
  lock();

  for (int i = 0; i < 3; ++i) {
    auto pending = dictate();
    if (i == 0) ASSERT_TRUE(prompt_shown());
    const auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
    while (h.timers.pending() != 1) {  // the run waits on the key with its bound
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(milliseconds(1));
    }
    h.timers.advance(KEY_READ_LIMIT);
    auto result = pending.get();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->text, "Hello world");
  }
  // Whatever the keyring lane still holds runs as the prompts are refused.
  std::promise<void> drained;
  auto lane_idle = drained.get_future();
  h.keyring.post([&] { drained.set_value(); });
  EXPECT_EQ(refuse_prompts_until([&] { return lane_idle.wait_for(milliseconds(100)) == std::future_status::ready; }),
            1u);

  unlock();
  h.trace.clear();
  auto result = dictate().get();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "HELLO WORLD");
  EXPECT_EQ(h.trace.count("cleanup.cloud(anthropic, claude, general, us)"), 1u);
  ASSERT_TRUE(h.api_keys->remove());
}

}  // namespace
}  // namespace quirn
