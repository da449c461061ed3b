#include "commands/llm.h"

#include <memory>

#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "services/cleanup/cloud_provider.h"
#include "services/cleanup/text_cleanup.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::llm";
constexpr const char* LOCAL_MODEL_NAME = "Qwen2.5-0.5B-Instruct";
constexpr const char* LOCAL_MODEL_SIZE = "~491MB";

Reply cleanup_transcription(AppState& state, const CleanupWorkers& workers, std::string text, std::string preset,
                            std::string locale) {
  log_command(TARGET, "Command: cleanup_transcription (preset: {}, locale: {})", preset, locale);

  // Reads that fail count as absent, as if nothing were stored.
  CleanupRequest request{std::move(text), std::move(preset), std::move(locale), std::nullopt};
  if (auto stored = state.db->get_user_profile(); stored && *stored && !(*stored)->empty()) request.profile = **stored;
  if (request.profile) QLOG_INFO(TARGET, "Using user profile for cleanup context");
  auto cloud = stored_cloud_provider(*state.db, *state.api_keys);
  if (cloud) QLOG_INFO(TARGET, "Using cloud provider: {} (model: {})", cloud->provider, cloud->model);
  const bool local = !cloud;

  const auto limit = state.cleanup_command_limit;
  auto cleaned = clean_text(std::make_shared<ServiceCleaner>(state.llm, state.cloud), std::move(request),
                            std::move(cloud), workers, limit);
  switch (cleaned.outcome) {
    case CleanupOutcome::Cleaned:
    case CleanupOutcome::Empty: return Json(std::move(cleaned.text));
    case CleanupOutcome::Failed: return std::unexpected(std::move(cleaned.text));
    case CleanupOutcome::TimedOut: break;
  }
  if (!local) return std::unexpected(CloudCleanup::timed_out_text(limit));
  return std::unexpected(
      LlmError::inference_failed(fmt::format("no result within {} seconds", limit.count() / 1000.0)).display());
}

Reply test_llm_connection(AppState& state, const std::string& provider, const std::optional<std::string>& given_key,
                          const std::string& model) {
  log_command(TARGET, "Command: test_llm_connection (provider: {}, model: {})", provider, model);
  // Without a key given, only the key saved for this provider is used.
  std::optional<std::string> key = given_key && !given_key->empty() ? given_key : state.api_keys->get(provider);
  if (!key) return std::unexpected(std::string("No API key configured"));
  return reply_from(state.cloud->test_connection(provider, *key, model, {.timeout = state.cleanup_command_limit}));
}

}  // namespace

void register_llm_settings_commands(CommandRegistry& r) {
  r.add<std::string, std::optional<std::string>, std::string>(
      "set_llm_provider", CommandKind::Sync, {"provider", "apiKey", "model"},
      [](CommandContext& c, std::string provider, std::optional<std::string> api_key, std::string model) -> Reply {
        log_command(TARGET, "Command: set_llm_provider (provider: {}, model: {})", provider, model);
        c.state.api_keys->migrate_legacy_key();  // an older single key belongs to the provider stored until now
        if (auto r = c.state.db->set_llm_config("provider", provider); !r) return std::unexpected(r.error().display());
        // Without a new key, the key saved earlier for this provider (if any) is kept.
        if (api_key && !api_key->empty())
          if (auto r = c.state.api_keys->set(provider, *api_key); !r) return std::unexpected(r.error());
        if (auto r = c.state.db->set_llm_config("model", model); !r) return std::unexpected(r.error().display());
        return Json();
      });
  r.add<>("clear_llm_provider", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: clear_llm_provider");
    if (auto r = c.state.db->delete_llm_config("provider"); !r) return std::unexpected(r.error().display());
    if (auto r = c.state.api_keys->remove(); !r) return std::unexpected(r.error());
    if (auto r = c.state.db->delete_llm_config("model"); !r) return std::unexpected(r.error().display());
    return Json();
  });
  r.add<>("get_llm_provider_config", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    auto provider = c.state.db->get_llm_config("provider");
    auto model = c.state.db->get_llm_config("model");
    std::string name = provider && *provider ? **provider : std::string("local");
    return Json{{"provider", name},
                {"model", model && *model ? **model : std::string()},
                {"has_key", c.state.api_keys->get(name).has_value()}};
  });
  r.add<>("is_llm_model_downloaded", CommandKind::Sync, {},
          [](CommandContext& c) -> Reply { return Json(c.state.llm->is_model_downloaded()); });
  r.add<>("get_llm_model_name", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(LOCAL_MODEL_NAME); });
  r.add<>("get_llm_model_size", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(LOCAL_MODEL_SIZE); });
}

}  // namespace quirn

namespace quirn {

void register_llm_cleanup_commands(CommandRegistry& r) {
  r.add<std::string, std::string, std::string>(
      "cleanup_transcription", CommandKind::Async, {"text", "preset", "locale"},
      [](CommandContext& c, std::string text, std::string preset, std::string locale) {
        return cleanup_transcription(c.state, {c.runtime.blocking(), c.runtime.timers()}, std::move(text),
                                     std::move(preset), std::move(locale));
      },
      Lane::Slow);
  r.add<std::string, std::optional<std::string>, std::string>(
      "test_llm_connection", CommandKind::Async, {"provider", "apiKey", "model"},
      [](CommandContext& c, std::string provider, std::optional<std::string> api_key, std::string model) {
        return test_llm_connection(c.state, provider, api_key, model);
      },
      Lane::Slow);
}

}  // namespace quirn
