// The one process-wide holder of Quirn's services. Built once at start-up and
// kept until the process ends; every command reaches the services through it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/detached_executor.h"
#include "core/guarded.h"
#include "core/sleeper.h"
#include "platform/platform.h"
#include "services/capture/audio_capture.h"
#include "services/cleanup/api_key_store.h"
#include "services/cleanup/cloud_cleanup.h"
#include "services/cleanup/llm_cleanup.h"
#include "services/delivery/focus_tracker.h"
#include "services/delivery/text_injector.h"
#include "services/dictation/queued_trigger.h"
#include "services/dictation/recording_controller.h"
#include "services/download/downloader.h"
#include "services/shortcuts/fn_key_listener.h"
#include "services/shortcuts/shortcut_service.h"
#include "services/shortcuts/special_key_modes.h"
#include "services/sound/sound_service.h"
#include "services/speech/model_manager.h"
#include "services/speech/whisper_engines.h"
#include "services/store/database_service.h"

namespace quirn {

// Sent to every window (payload null) each time the store adds a notice while
// running: a repair of a damaged file, or one that could not be done and left
// the store only read. The page then asks get_database_notice and
// get_database_state, and reloads what it shows from the store.
inline constexpr const char* DATABASE_NOTICE_EVENT = "database-notice";

struct AppConfig {
  // The per-user data folder; empty when it cannot be determined.
  std::optional<std::filesystem::path> data_dir;
  const Clock* clock = &SystemClock::instance();
  // Where model files are downloaded from; tests use a loopback server.
  std::string model_hub = DEFAULT_MODEL_HUB;
  DownloadLimits download_limits;
  // A file used in place of the downloaded English speech model.
  std::optional<std::filesystem::path> speech_model_override;
  // Fixed pauses (before a paste, between sound-cue steps); virtual in tests.
  Sleeper* sleeper = &ThreadSleeper::instance();
  // Where each sound cue plays; start_app puts the runtime's cue threads here.
  Executor* cue_threads = &DetachedThreadExecutor::instance();
  // A file used in place of the downloaded local cleanup model.
  std::optional<std::filesystem::path> llm_model_override;
  // Decoding threads of the local cleanup model; 0: the library's default.
  int llm_threads = 0;
  // Runs the local cleanup model; none: llama.cpp. Tests may give a fake.
  std::shared_ptr<LocalModelRunner> llm_runner;
  // The cloud providers' addresses; tests use a loopback server.
  CloudEndpoints cloud_endpoints;
  // How long cleanup_transcription and test_llm_connection wait for a model
  // or a provider before they give up and end the run or request.
  std::chrono::milliseconds cleanup_command_limit{30'000};
  // Decoding threads of the speech engines; 0: the library's default.
  int whisper_threads = 0;
};

class AppState {
 public:
  // Builds every service in order; the store's notices while running are
  // sent through the shell as DATABASE_NOTICE_EVENT. Every platform part but `http` must be
  // given, and the clock, sleeper and cue executor of `config` set: a missing
  // one ends construction with "Missing platform part: <name>" before any
  // service is built (no fake is ever put in its place). Then the first
  // service that cannot be created ends it with "Failed to create <Service>:
  // <error>". Without `http` the real HTTPS client is used.
  static std::expected<std::unique_ptr<AppState>, std::string> create(const AppConfig& config, Platform platform);
  ~AppState();

  // Every member below is set by create() and never reset before the state
  // is destroyed.
  const Platform platform;
  const Clock& clock;
  // The one microphone capture; its mutex is held while a capture starts or
  // stops and by each capture command.
  Guarded<AudioCapture> audio;
  Sleeper& sleeper;
  std::unique_ptr<FocusTracker> focus;
  std::shared_ptr<Downloader> downloader;  // every model download
  std::unique_ptr<ModelManager> models;    // the model folder and hub
  std::unique_ptr<WhisperEngines> speech;  // loaded on first use
  // Shared with cleanup workers a dictation may stop waiting for.
  std::shared_ptr<LlmCleanup> llm;
  std::shared_ptr<CloudCleanup> cloud;
  std::chrono::milliseconds cleanup_command_limit{30'000};
  std::unique_ptr<DatabaseService> db;
  std::unique_ptr<ApiKeyStore> api_keys;
  std::unique_ptr<SoundService> sound_service;
  std::unique_ptr<TextInjector> injector;
  // What a shortcut press and release start and stop; inert until the
  // running application is handed to it (RecordingController::init).
  std::unique_ptr<RecordingController> recording;
  // The shortcuts' way to `recording`: presses and releases are handled on a
  // thread of their own, in order, so the key-event threads never wait.
  std::unique_ptr<QueuedTrigger> key_presses;
  std::unique_ptr<SpecialKeyModes> special_key_modes;
  std::unique_ptr<FnKeyListener> fn_key_listener;
  std::unique_ptr<ShortcutService> shortcuts;

 private:
  // The services above as a dictation uses them (the recording controller's
  // ports); nothing else reaches them.
  struct DictationWiring;

  AppState(Platform p, const Clock& c, Sleeper& s);

  std::unique_ptr<DictationWiring> dictation_;
};

}  // namespace quirn
