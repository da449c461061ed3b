#include "commands/llm.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "lib/command_registry.h"
#include "services/cleanup/cloud_provider.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::llm";
constexpr const char* LOCAL_MODEL_NAME = "Qwen2.5-0.5B-Instruct";
constexpr const char* LOCAL_MODEL_SIZE = "~491MB";

// Runs `work` with a stop token that is requested once `limit` has passed;
// returns whether the limit ran out first.
template <typename Work>
bool run_with_limit(std::chrono::milliseconds limit, Work&& work) {
  std::stop_source expired;
  std::jthread watchdog([&](std::stop_token finished) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, finished, limit, [] { return false; });
    if (!finished.stop_requested()) expired.request_stop();
  });
  work(expired.get_token());
  watchdog.request_stop();
  watchdog.join();
  return expired.stop_requested();
}

Reply cleanup_transcription(AppState& state, const std::string& text, const std::string& preset,
                            const std::string& locale) {
  log_command(TARGET, "Command: cleanup_transcription (preset: {}, locale: {})", preset, locale);

  // Reads that fail count as absent, as if nothing were stored.
  std::optional<std::string> profile;
  if (auto stored = state.db->get_user_profile(); stored && *stored && !(*stored)->empty()) profile = **stored;
  if (profile) QLOG_INFO(TARGET, "Using user profile for cleanup context");
  if (auto cloud = stored_cloud_provider(*state.db, *state.api_keys)) {
    QLOG_INFO(TARGET, "Using cloud provider: {} (model: {})", cloud->provider, cloud->model);
    return reply_from(state.cloud->cloud_cleanup_text(text, preset, locale, cloud->provider, cloud->api_key,
                                                      cloud->model, profile, {.timeout = state.cleanup_command_limit}));
  }
  std::expected<std::string, LlmError> cleaned;
  bool expired = run_with_limit(state.cleanup_command_limit, [&](std::stop_token stop) {
    cleaned = state.llm->cleanup_text(text, preset, locale, profile, stop);
  });
  if (!cleaned && expired)
    return std::unexpected(LlmError::inference_failed(fmt::format("no result within {} seconds",
                                                                  state.cleanup_command_limit.count() / 1000.0))
                               .display());
  return reply_from(std::move(cleaned));
}

Reply test_llm_connection(AppState& state, const std::string& provider, const std::optional<std::string>& given_key,
                          const std::string& model) {
  log_command(TARGET, "Command: test_llm_connection (provider: {}, model: {})", provider, model);
  std::optional<std::string> key = given_key && !given_key->empty() ? given_key : state.api_keys->get();
  if (!key) return std::unexpected(std::string("No API key configured"));
  return reply_from(state.cloud->test_connection(provider, *key, model, {.timeout = state.cleanup_command_limit}));
}

}  // namespace

void register_llm_settings_commands(CommandRegistry& r) {
  r.add<std::string, std::optional<std::string>, std::string>(
      "set_llm_provider", CommandKind::Sync, {"provider", "apiKey", "model"},
      [](CommandContext& c, std::string provider, std::optional<std::string> api_key, std::string model) -> Reply {
        log_command(TARGET, "Command: set_llm_provider (provider: {}, model: {})", provider, model);
        if (auto r = c.state.db->set_llm_config("provider", provider); !r) return std::unexpected(r.error().display());
        if (api_key && !api_key->empty())
          if (auto r = c.state.api_keys->set(*api_key); !r) return std::unexpected(r.error());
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
    return Json{{"provider", provider && *provider ? **provider : std::string("local")},
                {"model", model && *model ? **model : std::string()},
                {"has_key", c.state.api_keys->get().has_value()}};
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
        return cleanup_transcription(c.state, text, preset, locale);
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
