/*
 * Builds the services in dependency order and takes them down again in a fixed order.
 * AppState::create checks its inputs, then fills the state member by member, because later
 * services are handed references or pointers to earlier ones. The dictation wiring adapts finished
 * services into the ports the recording controller uses, and key presses reach that controller
 * through one queue. When a step fails, the half-built state is destroyed on the way out, so the
 * destructor must cope with members that were never set.
 */
#include "state/app_state.h"

#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/linux/curl_http_client.h"
#include "services/cleanup/llama_runner.h"
#include "services/dictation/dictation_adapters.h"

namespace quirn {

// The constructor dereferences focus, sound_service, injector and speech, so it can run only once
// create() has set them. The recording controller is given references to these members, so the
// wiring must outlive it.
struct AppState::DictationWiring {
  DictationWiring(AppState& state)
      : microphone(state.audio),
        focus(*state.focus),
        cues(*state.sound_service),
        delivery(*state.injector),
        speech(*state.speech),
        cleaner(std::make_shared<ServiceCleaner>(state.llm, state.cloud)) {}

  CaptureMicrophone microphone;
  TrackerFocus focus;
  SoundCues cues;
  InjectorDelivery delivery;
  WhisperSpeechEngines speech;
  std::shared_ptr<TextCleaner> cleaner;
  SharedCall<StoredCloud> key_reads;
};

namespace {

// The name of the first part that start-up needs and was not given.
std::optional<std::string> missing_part(const AppConfig& config, const Platform& platform) {
  // The order decides which name is reported: with both the shell and the clock absent, the result
  // is "shell". `http` is left out because create() supplies a client for it.
  const std::vector<std::pair<const char*, bool>> parts = {
      {"credentials", bool(platform.credentials)},
      {"shell", bool(platform.shell)},
      {"hotkeys", bool(platform.hotkeys)},
      {"special_keys", bool(platform.special_keys)},
      {"audio_input", bool(platform.audio_input)},
      {"window_system", bool(platform.window_system)},
      {"clipboard", bool(platform.clipboard)},
      {"audio_output", bool(platform.audio_output)},
      {"launcher", bool(platform.launcher)},
      {"key_probe", bool(platform.key_probe)},
      {"clock", config.clock != nullptr},
      {"sleeper", config.sleeper != nullptr},
      {"cue_threads", config.cue_threads != nullptr},
  };
  for (const auto& [name, given] : parts)
    if (!given) return name;
  return std::nullopt;
}

// Tells every window that the store has a new notice. Runs with the store's
// lock held: it only emits, and nothing it meets escapes into the store.
void emit_database_notice(Shell& shell) {
  try {
    shell.emit(DATABASE_NOTICE_EVENT, Json());
  } catch (const std::exception& e) {
    QLOG_ERROR("quirn_lib::state", "Failed to emit {}: {}", DATABASE_NOTICE_EVENT, e.what());
  } catch (...) {
    QLOG_ERROR("quirn_lib::state", "Failed to emit {}: {}", DATABASE_NOTICE_EVENT, "unknown error");
  }
}

}  // namespace

std::expected<std::unique_ptr<AppState>, std::string> AppState::create(const AppConfig& config, Platform platform) {
  // Comes first because the code below dereferences the clock, sleeper and cue executor without
  // checking them again.
  if (auto missing = missing_part(config, platform)) return std::unexpected("Missing platform part: " + *missing);
  // Filled in before the move, since the platform member of the state is const.
  if (!platform.http) platform.http = std::make_shared<CurlHttpClient>();

  // A plain new, as the constructor is private and std::make_unique could not call it. The clock
  // and sleeper are kept by reference, so they must outlive the state.
  std::unique_ptr<AppState> state(new AppState(std::move(platform), *config.clock, *config.sleeper));
  state->focus = std::make_unique<FocusTracker>(state->platform.window_system);
  state->downloader = std::make_shared<Downloader>(state->platform.http, config.download_limits);

  ModelManagerOptions model_options;
  model_options.hub = config.model_hub;
  model_options.english_override = config.speech_model_override;
  auto models = ModelManager::create(config.data_dir, state->downloader, std::move(model_options));
  if (!models) return std::unexpected("Failed to create ModelManager: " + models.error().debug());
  state->models = std::move(*models);
  state->speech =
      std::make_unique<WhisperEngines>(*state->models, WhisperEngineOptions{.threads = config.whisper_threads},
                                       state->platform.shell.get());

  // A runner given in the config is used as it is, so llm_threads counts only for the LlamaRunner
  // made here.
  auto runner = config.llm_runner ? config.llm_runner
                                  : std::make_shared<LlamaRunner>(LlamaRunOptions{.threads = config.llm_threads});
  auto llm = LlmCleanup::create(config.data_dir, std::move(runner), config.llm_model_override);
  if (!llm) return std::unexpected("Failed to create LlmCleanup: " + llm.error().debug());
  state->llm = std::move(*llm);
  state->cloud = std::make_unique<CloudCleanup>(state->platform.http, config.cloud_endpoints);
  state->cleanup_command_limit = config.cleanup_command_limit;

  auto db = DatabaseService::open(config.data_dir, state->clock);
  if (!db) return std::unexpected("Failed to create DatabaseService: " + db.error().debug());
  // The listener can be attached only now, so a notice added while open() ran does not go through
  // it.
  state->db = std::move(*db);
  // The shell outlives the store: it is a member before it.
  state->db->set_notice_listener([shell = state->platform.shell.get()] { emit_database_notice(*shell); });
  state->api_keys = std::make_unique<ApiKeyStore>(*state->platform.credentials, *state->db);

  state->sound_service =
      std::make_unique<SoundService>(state->platform.audio_output, state->sleeper, *config.cue_threads);
  state->injector = std::make_unique<TextInjector>(state->platform.clipboard, state->platform.window_system,
                                                   state->clock, state->sleeper);

  // Follows the services it adapts and comes before the controller that takes its ports.
  state->dictation_ = std::make_unique<DictationWiring>(*state);
  auto& wiring = *state->dictation_;
  state->recording = std::make_unique<RecordingController>(
      DictationServices{wiring.microphone, wiring.focus, wiring.cues, wiring.delivery, wiring.speech, wiring.cleaner,
                        *state->db, *state->api_keys, wiring.key_reads, state->clock, state->sleeper});

  state->key_presses = std::make_unique<QueuedTrigger>(*state->recording);

  state->special_key_modes = std::make_unique<SpecialKeyModes>();
  state->fn_key_listener =
      std::make_unique<FnKeyListener>(state->platform.special_keys, *state->key_presses, *state->special_key_modes);
  state->shortcuts = std::make_unique<ShortcutService>(*state->db, state->platform.hotkeys, *state->fn_key_listener,
                                                       *state->special_key_modes, *state->key_presses);
  return state;
}

// The parameter is called p, so platform.audio_input reads the member, which is already filled
// because it is declared before audio.
AppState::AppState(Platform p, const Clock& c, Sleeper& s)
    : platform(std::move(p)), clock(c), audio(platform.audio_input), sleeper(s) {}

// The wiring is declared last and would be the first member destroyed, while the controller still
// referred to its ports. The resets therefore go from user to used: shortcuts, listener, queue,
// controller. After a failed create() some of these pointers are null, and resetting them does
// nothing.
AppState::~AppState() {
  // What holds the dictation's ports goes before them.
  shortcuts.reset();
  fn_key_listener.reset();
  key_presses.reset();
  recording.reset();
  // A recording still running ends before the services its thread calls once
  // the stream is open (the start cue) are gone.
  (void)audio.lock()->stop_recording();
}

}  // namespace quirn
