#include "state/app_state.h"

#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_window_system.h"
#include "platform/linux/curl_http_client.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "platform/fake/fake_audio_input.h"
#include "services/cleanup/llama_runner.h"
#include "services/download/damaged_file.h"

namespace quirn {
namespace {

// The engines of AppState as a dictation uses them.
class AppSpeechEngines : public SpeechEngines {
 public:
  explicit AppSpeechEngines(AppState& state) : state_(state) {}
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() override {
    return recognizer(state_.ensure_whisper_ready());
  }
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() override {
    return recognizer(state_.ensure_multilingual_whisper_ready());
  }

 private:
  static std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> recognizer(
      std::expected<std::shared_ptr<WhisperEngine>, std::string> engine) {
    if (!engine) return std::unexpected(std::move(engine.error()));
    return std::make_shared<WhisperRecognizer>(std::move(*engine));
  }
  AppState& state_;
};

}  // namespace

std::expected<std::unique_ptr<AppState>, std::string> AppState::create(const AppConfig& config, Platform platform) {
  // Hosts without a microphone (tests, the headless host without an audio
  // file) get an input with no devices: capture then reports "No input
  // device available".
  if (!platform.audio_input) platform.audio_input = std::make_shared<FakeAudioInput>();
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
  state->whisper_options.threads = config.whisper_threads;

  auto runner = config.llm_runner ? config.llm_runner
                                  : std::make_shared<LlamaRunner>(LlamaRunOptions{.threads = config.llm_threads});
  auto llm = LlmCleanup::create(config.data_dir, std::move(runner), config.llm_model_override);
  if (!llm) return std::unexpected("Failed to create LlmCleanup: " + llm.error().debug());
  state->llm = std::move(*llm);
  state->cloud = std::make_unique<CloudCleanup>(state->platform.http, config.cloud_endpoints);
  state->cleanup_command_limit = config.cleanup_command_limit;

  auto db = DatabaseService::open(config.data_dir, state->clock);
  if (!db) return std::unexpected("Failed to create DatabaseService: " + db.error().debug());
  state->db = std::move(*db);
  state->api_keys = std::make_unique<ApiKeyStore>(*state->platform.credentials, *state->db);

  state->sound_service =
      std::make_unique<SoundService>(state->platform.audio_output, state->sleeper, *config.cue_threads);
  state->injector =
      std::make_unique<TextInjector>(state->platform.clipboard, state->platform.window_system, state->sleeper);

  state->dictation_microphone = std::make_unique<CaptureMicrophone>(state->audio);
  state->dictation_focus = std::make_unique<TrackerFocus>(*state->focus);
  state->dictation_cues = std::make_unique<SoundCues>(*state->sound_service);
  state->dictation_delivery = std::make_unique<InjectorDelivery>(*state->injector);
  state->dictation_speech = std::make_unique<AppSpeechEngines>(*state);
  state->cleaner = std::make_shared<ServiceCleaner>(state->llm, state->cloud);
  state->recording = std::make_unique<RecordingController>(
      DictationServices{*state->dictation_microphone, *state->dictation_focus, *state->dictation_cues,
                        *state->dictation_delivery, *state->dictation_speech, state->cleaner, *state->db, *state->api_keys,
                        state->clock, state->sleeper});

  // Without a desktop there are no keys to grab; in-memory services keep the
  // shortcut commands working.
  if (!state->platform.hotkeys) state->platform.hotkeys = std::make_shared<FakeGlobalHotkeys>();
  if (!state->platform.special_keys) state->platform.special_keys = std::make_shared<FakeGlobalHotkeys>();
  state->special_key_modes = std::make_unique<SpecialKeyModes>();
  state->fn_key_listener = std::make_unique<FnKeyListener>(state->platform.special_keys, *state->recording,
                                                           *state->special_key_modes);
  state->shortcuts = std::make_unique<ShortcutService>(*state->db, state->platform.hotkeys, *state->fn_key_listener,
                                                       *state->special_key_modes, *state->recording);
  return state;
}

std::expected<std::shared_ptr<WhisperEngine>, std::string> AppState::ensure_whisper_ready() {
  return whisper.get_or_try_init<std::string>([&]() -> std::expected<std::shared_ptr<WhisperEngine>, std::string> {
    auto path = models->english_model_path();
    if (!models->is_english_model_present()) {
      auto downloaded = models->download_model(platform.shell.get());
      if (!downloaded) return std::unexpected("Failed to download model: " + downloaded.error().display());
      path = *downloaded;
    }
    auto engine = WhisperEngine::load(path, whisper_options);
    if (!engine)
      return std::unexpected("Failed to load Whisper: " + engine.error().display() +
                             (models->set_aside_if_damaged(models->english()) ? DAMAGED_MODEL_NOTE : ""));
    return *engine;
  });
}

std::expected<std::shared_ptr<WhisperEngine>, std::string> AppState::ensure_multilingual_whisper_ready() {
  return whisper_multilingual.get_or_try_init<std::string>(
      [&]() -> std::expected<std::shared_ptr<WhisperEngine>, std::string> {
        const ModelFile& file = models->multilingual();
        auto path = models->model_path(file);
        if (!ModelManager::check_model_file(path, file.size)) {
          auto downloaded = models->download_model_file(file, MODEL_DOWNLOAD_PROGRESS_EVENT, platform.shell.get());
          if (!downloaded)
            return std::unexpected("Failed to download multilingual model: " + downloaded.error().display());
          path = *downloaded;
        }
        auto engine = WhisperEngine::load(path, whisper_options);
        if (!engine)
          return std::unexpected("Failed to load multilingual Whisper: " + engine.error().display() +
                                 (models->set_aside_if_damaged(file) ? DAMAGED_MODEL_NOTE : ""));
        return *engine;
      });
}

}  // namespace quirn
