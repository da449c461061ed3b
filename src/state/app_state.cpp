#include "state/app_state.h"

#include "platform/fake/fake_audio_input.h"

namespace quirn {

std::expected<std::unique_ptr<AppState>, std::string> AppState::create(const AppConfig& config, Platform platform) {
  // Hosts without a microphone (tests, the headless host without an audio
  // file) get an input with no devices: capture then reports "No input
  // device available".
  if (!platform.audio_input) platform.audio_input = std::make_shared<FakeAudioInput>();
  std::unique_ptr<AppState> state(new AppState(std::move(platform), *config.clock));
  if (config.data_dir) state->models_dir = *config.data_dir / "models";

  auto db = DatabaseService::open(config.data_dir, state->clock);
  if (!db) return std::unexpected("Failed to create DatabaseService: " + db.error().debug());
  state->db = std::move(*db);
  state->api_keys = std::make_unique<ApiKeyStore>(*state->platform.credentials, *state->db);
  return state;
}

}  // namespace quirn
