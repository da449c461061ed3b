#include "commands/llm.h"

#include <functional>
#include <memory>
#include <optional>

#include "core/try.h"
#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "services/cleanup/api_key_store.h"
#include "services/cleanup/cloud_provider.h"
#include "services/cleanup/text_cleanup.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::llm";
constexpr const char* LOCAL_MODEL_NAME = "Qwen2.5-0.5B-Instruct";
constexpr const char* LOCAL_MODEL_SIZE = "~491MB";

// Stores the provider and model with the key, all or nothing: an older
// single key is first moved to the provider stored until now, then the new
// key is saved, and only then do the settings change; a failure at any step
// leaves what was stored before (the key put back).
Reply set_llm_provider(DatabaseService& db, ApiKeyStore& keys, const std::string& provider,
                       const std::optional<std::string>& api_key, const std::string& model) {
  // A name outside the known providers would be stored for the next cleanup
  // to fail on, and could name another provider's key.
  if (auto known = ApiKeyStore::check_provider(provider); !known) return std::unexpected(known.error());
  if (api_key)
    if (auto usable = ApiKeyStore::check_key(*api_key); !usable) return std::unexpected(usable.error());
  if (auto moved = keys.migrate_legacy_key(); !moved) return std::unexpected(moved.error());
  // Without a new key, the key saved earlier for this provider (if any) is kept.
  std::optional<std::optional<std::string>> replaced;
  if (api_key && !api_key->empty()) {
    auto saved = keys.replace(provider, *api_key);
    if (!saved) return std::unexpected(saved.error());
    replaced = std::move(*saved);
  }
  auto stored = db.transaction<void>([&]() -> DatabaseService::Result<void> {
    QUIRN_CHECK(db.set_llm_config("provider", provider));
    return db.set_llm_config("model", model);
  });
  if (stored) return Json();
  if (replaced)
    if (auto restored = keys.restore(provider, *replaced); !restored)
      QLOG_WARN(TARGET, "The earlier key of {} could not be put back: {}", provider, restored.error());
  return std::unexpected(stored.error().display());
}

// Runs `work`; a throw becomes the reply "Internal error: ..." (false).
bool guarded(const Responder& respond, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    QLOG_ERROR(TARGET, "Command failed: {}", e.what());
    respond(std::unexpected(std::string("Internal error: ") + e.what()));
  } catch (...) {
    QLOG_ERROR(TARGET, "Command failed with an unknown error");
    respond(std::unexpected(std::string("Internal error")));
  }
  return false;
}

// Reads the stored settings with `read` on the keyring lane, after every
// keyring command sent before this one (so a key saved just before is the key
// read), then answers with `use` of them on the slow lane, where the network
// or the model is waited for.
template <typename T>
void read_stored_then(AppRuntime& runtime, Responder respond, std::function<T()> read, std::function<Reply(T)> use) {
  runtime.keyring_lane().post([&runtime, respond, read = std::move(read), use = std::move(use)]() mutable {
    std::optional<T> stored;
    if (!guarded(respond, [&] { stored.emplace(read()); })) return;
    runtime.slow_lane().post([respond, use = std::move(use), stored = std::move(*stored)]() mutable {
      guarded(respond, [&] { respond(use(std::move(stored))); });
    });
  });
}

struct StoredCleanup {
  std::optional<std::string> profile;
  StoredCloud cloud;
};

void cleanup_transcription(CommandContext& c, Responder respond, std::string text, std::string preset,
                           std::string locale) {
  log_command(TARGET, "Command: cleanup_transcription (preset: {}, locale: {})", preset, locale);
  AppState& state = c.state;
  AppRuntime& runtime = c.runtime;
  read_stored_then<StoredCleanup>(
      runtime, std::move(respond),
      [&state] {
        // Reads that fail count as absent, as if nothing were stored.
        StoredCleanup stored;
        if (auto profile = state.db->get_user_profile(); profile && *profile && !(*profile)->empty())
          stored.profile = **profile;
        if (stored.profile) QLOG_INFO(TARGET, "Using user profile for cleanup context");
        stored.cloud = stored_cloud_provider(*state.db, *state.api_keys);
        if (stored.cloud && *stored.cloud)
          QLOG_INFO(TARGET, "Using cloud provider: {} (model: {})", (*stored.cloud)->provider, (*stored.cloud)->model);
        return stored;
      },
      [&state, &runtime, text = std::move(text), preset = std::move(preset),
       locale = std::move(locale)](StoredCleanup stored) mutable -> Reply {
        // A provider whose key cannot be read is no reason to clean up locally.
        if (!stored.cloud) return std::unexpected(std::move(stored.cloud.error()));
        const bool local = !*stored.cloud;
        const auto limit = state.cleanup_command_limit;
        CleanupRequest request{std::move(text), std::move(preset), std::move(locale), std::move(stored.profile)};
        auto cleaned = clean_text(std::make_shared<ServiceCleaner>(state.llm, state.cloud), std::move(request),
                                  std::move(*stored.cloud), {runtime.blocking(), runtime.timers()}, limit);
        switch (cleaned.outcome) {
          case CleanupOutcome::Cleaned:
          case CleanupOutcome::Empty: return Json(std::move(cleaned.text));
          case CleanupOutcome::Failed: return std::unexpected(std::move(cleaned.text));
          case CleanupOutcome::TimedOut: break;
        }
        if (!local) return std::unexpected(CloudCleanup::timed_out_text(limit));
        return std::unexpected(
            LlmError::inference_failed(fmt::format("no result within {} seconds", limit.count() / 1000.0)).display());
      });
}

Reply test_connection(AppState& state, const std::string& provider,
                      const std::expected<std::optional<std::string>, std::string>& key, const std::string& model) {
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(std::string("No API key configured"));
  return reply_from(state.cloud->test_connection(provider, **key, model, {.timeout = state.cleanup_command_limit}));
}

void test_llm_connection(CommandContext& c, const Responder& respond, std::string provider,
                         std::optional<std::string> given_key, std::string model) {
  log_command(TARGET, "Command: test_llm_connection (provider: {}, model: {})", provider, model);
  AppState& state = c.state;
  if (given_key && !given_key->empty()) {
    respond(test_connection(state, provider, given_key, model));
    return;
  }
  // Without a key given, only the key saved for this provider is used.
  using SavedKey = std::expected<std::optional<std::string>, std::string>;
  read_stored_then<SavedKey>(
      c.runtime, respond, [&state, provider] { return state.api_keys->read(provider); },
      [&state, provider, model](SavedKey key) { return test_connection(state, provider, key, model); });
}

}  // namespace

void register_llm_settings_commands(CommandRegistry& r) {
  // The provider settings wait on the credential store: they run on the
  // keyring lane, one after the other in the order they came.
  r.add<std::string, std::optional<std::string>, std::string>(
      "set_llm_provider", CommandKind::Async, {"provider", "apiKey", "model"},
      [](CommandContext& c, std::string provider, std::optional<std::string> api_key, std::string model) {
        log_command(TARGET, "Command: set_llm_provider (provider: {}, model: {})", provider, model);
        return set_llm_provider(*c.state.db, *c.state.api_keys, provider, api_key, model);
      },
      Lane::Keyring);
  r.add<>(
      "clear_llm_provider", CommandKind::Async, {},
      [](CommandContext& c) -> Reply {
        log_command(TARGET, "Command: clear_llm_provider");
        // The keys first: the settings change only once no key is left for them.
        if (auto r = c.state.api_keys->remove(); !r) return std::unexpected(r.error());
        auto& db = *c.state.db;
        return reply_from(db.transaction<void>([&]() -> DatabaseService::Result<void> {
          QUIRN_CHECK(db.delete_llm_config("provider"));
          return db.delete_llm_config("model");
        }));
      },
      Lane::Keyring);
  r.add<>(
      "get_llm_provider_config", CommandKind::Async, {},
      [](CommandContext& c) -> Reply {
        auto provider = c.state.db->get_llm_config("provider");
        auto model = c.state.db->get_llm_config("model");
        std::string name = provider && *provider ? **provider : std::string("local");
        auto key = c.state.api_keys->read(name);
        Json config{{"provider", name},
                    {"model", model && *model ? **model : std::string()},
                    {"has_key", key && key->has_value()}};
        // A key that is there but cannot be read (a locked keyring) is not
        // "no key": the page says why.
        if (!key) config["key_error"] = key.error();
        return config;
      },
      Lane::Keyring);
  r.add<>("is_llm_model_downloaded", CommandKind::Sync, {},
          [](CommandContext& c) -> Reply { return Json(c.state.llm->is_model_downloaded()); });
  r.add<>("get_llm_model_name", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(LOCAL_MODEL_NAME); });
  r.add<>("get_llm_model_size", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(LOCAL_MODEL_SIZE); });
}

}  // namespace quirn

namespace quirn {

void register_llm_cleanup_commands(CommandRegistry& r) {
  r.add_deferred<std::string, std::string, std::string>("cleanup_transcription", {"text", "preset", "locale"},
                                                        cleanup_transcription, Lane::Slow);
  r.add_deferred<std::string, std::optional<std::string>, std::string>("test_llm_connection",
                                                                       {"provider", "apiKey", "model"},
                                                                       test_llm_connection, Lane::Slow);
}

}  // namespace quirn
