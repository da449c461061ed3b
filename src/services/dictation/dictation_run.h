// The work that follows a release: stop the microphone, recognise the speech,
// drop empty results and invented phrases, optionally clean the text up,
// paste it where the focus was, play the success cue, add it to the history
// and keep the speaking-style profile current. The recording controller runs
// it as one task per dictation and reports its outcome; the run itself emits
// nothing and touches no recording state.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/shared_call.h"
#include "core/sleeper.h"
#include "core/timer_queue.h"
#include "services/cleanup/cloud_provider.h"
#include "services/dictation/dictation_ports.h"
#include "services/dictation/recording_config.h"
#include "services/dictation/recording_state_event.h"
#include "services/store/records.h"

namespace quirn {

class ApiKeyStore;
class DatabaseService;
class Shell;

// The services a dictation uses; all outlive the controller.
struct DictationServices {
  DictationMicrophone& microphone;
  DictationFocus& focus;
  DictationCues& cues;
  DictationDelivery& delivery;
  SpeechEngines& speech;
  // Shared with cleanup workers the run may stop waiting for.
  std::shared_ptr<TextCleaner> cleaner;
  DatabaseService& db;
  ApiKeyStore& api_keys;
  // The reads of the stored provider and its key, shared by the dictations
  // that come while one is pending.
  SharedCall<StoredCloud>& key_reads;
  const Clock& clock;
  // The fixed pauses (200 ms before delivery here; the injector has its own).
  Sleeper& sleeper;
};

// The running application as the controller reaches it: the shell, where
// tasks run and the time that delays them.
struct DictationRuntime {
  Shell& shell;
  Executor& tasks;     // pipeline, watchdog and reset tasks
  Executor& blocking;  // cleanup workers, never joined
  Executor& keyring;   // credential-store reads, one at a time in arrival order
  TimerQueue& timers;  // watchdog, reset, key-read and cleanup time limits
};

inline constexpr const char* RECORDING_CONTROLLER_TARGET = "quirn_lib::services::recording_controller";

// Fewer samples (150 ms at 16 kHz) give nothing.
inline constexpr size_t MIN_DICTATION_SAMPLES = 2400;
// A recording held at least this long that brings back less than half its
// length in audio lost it on the way from the microphone: the run fails and
// says so rather than transcribing what little came.
inline constexpr uint64_t SHORT_CAPTURE_MIN_HOLD_MS = 300;
inline constexpr std::chrono::milliseconds DELIVERY_PAUSE{200};
inline constexpr std::chrono::seconds PROMPT_REFINE_CLEANUP_LIMIT{20};
inline constexpr std::chrono::seconds CLEANUP_LIMIT{10};
// The cloud provider's key is read on the keyring executor; a keyring that
// waits longer (its unlock prompt unanswered) is not waited for: the cleanup
// fails and the text as heard is delivered. The read goes on, and serves the
// dictations that come while it does; a keyring unlocked later serves the
// next dictation. A read that every dictation gave up on before it began
// does not run.
inline constexpr std::chrono::seconds KEY_READ_LIMIT{5};

// How a run ended: an error text; nothing (no text was produced); or the
// delivered text's new history entry.
using DictationResult = std::expected<std::optional<TranscriptionEntryPayload>, std::string>;

// The dictation run for one released recording. `duration_ms` is the
// recording's length (how long the key was held); `mode` the shortcut's mode. The capture is stopped on
// every path, also when the tray update before it fails. Errors are the
// failing step's text; a cleanup or history-insert failure is only a WARN.
// May throw only what a service throws; the controller turns that into the
// error outcome.
DictationResult stop_and_process(const DictationServices& services, const DictationRuntime& runtime,
                                 const RecordingConfig& config, uint64_t duration_ms, const std::string& mode);

}  // namespace quirn
