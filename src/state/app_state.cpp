#include "state/app_state.h"

#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"
#include "platform/linux/curl_http_client.h"

namespace quirn {

std::expected<std::unique_ptr<AppState>, std::string> AppState::create(const AppConfig& config, Platform platform) {
  if (!platform.window_system) platform.window_system = std::make_shared<FakeWindowSystem>();
  if (!platform.clipboard) platform.clipboard = std::make_shared<FakeClipboard>();
  if (!platform.audio_output) platform.audio_output = std::make_shared<FakeAudioOutput>(*config.clock, *config.sleeper);

  std::unique_ptr<AppState> state(new AppState(std::move(platform), *config.clock, *config.sleeper));
  if (!state->platform.http) state->platform.http = std::make_shared<CurlHttpClient>();
  state->focus = std::make_unique<FocusTracker>(state->platform.window_system);
  state->model_hub = config.model_hub;
  state->downloader = std::make_shared<Downloader>(state->platform.http, config.download_limits);

  ModelManagerOptions model_options;
  model_options.hub = config.model_hub;
  model_options.english_override = config.speech_model_override;
  auto models = ModelManager::create(config.data_dir, state->downloader, std::move(model_options));
  if (!models) return std::unexpected("Failed to create ModelManager: " + models.error().debug());
  state->models = std::move(*models);
  state->models_dir = state->models->models_dir();

  auto db = DatabaseService::open(config.data_dir, state->clock);
  if (!db) return std::unexpected("Failed to create DatabaseService: " + db.error().debug());
  state->db = std::move(*db);
  state->api_keys = std::make_unique<ApiKeyStore>(*state->platform.credentials, *state->db);
  state->sound_service =
      std::make_unique<SoundService>(state->platform.audio_output, state->sleeper, *config.cue_threads);
  state->injector =
      std::make_unique<TextInjector>(state->platform.clipboard, state->platform.window_system, state->sleeper);
  return state;
}

}  // namespace quirn
