#include "state/app_state.h"

#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"

namespace quirn {

std::expected<std::unique_ptr<AppState>, std::string> AppState::create(const AppConfig& config, Platform platform) {
  if (!platform.window_system) platform.window_system = std::make_shared<FakeWindowSystem>();
  if (!platform.clipboard) platform.clipboard = std::make_shared<FakeClipboard>();
  if (!platform.audio_output) platform.audio_output = std::make_shared<FakeAudioOutput>(*config.clock, *config.sleeper);

  std::unique_ptr<AppState> state(new AppState(std::move(platform), *config.clock, *config.sleeper));
  state->focus = std::make_unique<FocusTracker>(state->platform.window_system);
  if (config.data_dir) state->models_dir = *config.data_dir / "models";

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
