#include "services/dictation/dictation_run.h"

#include <exception>

#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "services/cleanup/api_key_store.h"
#include "services/dictation/tray_status.h"
#include "services/profile/profile_rebuild.h"
#include "services/speech/hallucination_filter.h"
#include "services/speech/vocabulary_prompt.h"
#include "services/store/database_service.h"

namespace quirn {
namespace {

constexpr const char* TARGET = RECORDING_CONTROLLER_TARGET;

// The tray switch may throw from inside the shell; the capture must be
// stopped all the same, so its failure is kept as a value until then.
std::expected<void, std::string> tray_to_idle(Shell& shell) {
  try {
    return set_tray_icon(shell, false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> engine_for(SpeechEngines& speech,
                                                                               const std::string& language) {
  // Only the exact two letters select the English model; "EN" is a code for
  // the multilingual one like any other.
  return language == "en" ? speech.english() : speech.multilingual();
}

std::string key_read_timed_out_text() {
  return fmt::format("The credential store gave no answer within {} s (is the keyring locked?)",
                     KEY_READ_LIMIT.count());
}

// The cleaned text, or the recognised one when the cleanup fails, runs out of
// time or gives nothing back.
std::string clean_up(const DictationServices& services, const DictationRuntime& runtime, const RecordingConfig& config,
                     const std::string& mode, const std::string& text) {
  services.cues.start_processing();

  // Each read on its own; a store error counts as absent.
  CleanupRequest request;
  if (auto profile = services.db.get_user_profile()) request.profile = *profile;
  // The key may wait on a locked keyring's prompt: past the bound, or when
  // the keyring stays locked, the cleanup fails as any other would, and the
  // words go out as heard. A dictation that comes while an earlier one's
  // read still waits on the prompt shares that read: one prompt for all.
  auto cloud = services.key_reads.call_within(runtime.keyring, runtime.timers, KEY_READ_LIMIT,
                                              [&db = services.db, &keys = services.api_keys] {
                                                return stored_cloud_provider(db, keys);
                                              });
  if (!cloud || !*cloud) {
    QLOG_WARN(TARGET, "LLM processing failed, using raw text: {}", cloud ? cloud->error() : key_read_timed_out_text());
    services.cues.stop_processing();
    return text;
  }

  bool refine = mode == "prompt_refine";
  request.text = text;
  request.preset = refine ? "prompt_refine" : config.llm_preset;
  request.locale = config.llm_locale;
  std::chrono::seconds limit = refine ? PROMPT_REFINE_CLEANUP_LIMIT : CLEANUP_LIMIT;

  auto cleaned =
      clean_text(services.cleaner, std::move(request), std::move(**cloud), {runtime.blocking, runtime.timers}, limit);
  std::string result = text;
  switch (cleaned.outcome) {
    case CleanupOutcome::Cleaned: result = std::move(cleaned.text); break;
    case CleanupOutcome::Failed: QLOG_WARN(TARGET, "LLM processing failed, using raw text: {}", cleaned.text); break;
    case CleanupOutcome::TimedOut:
      QLOG_WARN(TARGET, "LLM processing timed out after {}s, using raw text", limit.count());
      break;
    case CleanupOutcome::Empty:
      // The spoken words are never replaced by nothing.
      QLOG_WARN(TARGET, "LLM processing returned no text, using raw text");
      break;
  }
  services.cues.stop_processing();
  return result;
}

// Fails when a recording held for `held_ms` brought back less than half of
// that in 16 kHz samples.
std::expected<void, std::string> check_capture_length(size_t samples, uint64_t held_ms) {
  if (held_ms < SHORT_CAPTURE_MIN_HOLD_MS) return {};
  double kept_s = static_cast<double>(samples) / 16000.0;
  double held_s = static_cast<double>(held_ms) / 1000.0;
  if (kept_s * 2 >= held_s) return {};
  return std::unexpected(
      fmt::format("The microphone delivered {:.1f} s of audio for a {:.1f} s recording: check the input device in "
                  "Settings",
                  kept_s, held_s));
}

}  // namespace

DictationResult stop_and_process(const DictationServices& services, const DictationRuntime& runtime,
                                 const RecordingConfig& config, uint64_t duration_ms, const std::string& mode) {
  auto tray = tray_to_idle(runtime.shell);
  auto samples = services.microphone.stop();
  if (!tray) return std::unexpected(tray.error());
  if (!samples) return std::unexpected(samples.error());
  if (auto lost = check_capture_length(samples->size(), duration_ms); !lost) return std::unexpected(lost.error());
  if (samples->size() < MIN_DICTATION_SAMPLES) return std::nullopt;

  std::optional<std::string> prompt;
  if (auto words = services.db.get_newest_vocabulary(VOCABULARY_PROMPT_MAX_WORDS, VOCABULARY_WORD_MAX_BYTES))
    prompt = vocabulary_prompt(*words);

  auto engine = engine_for(services.speech, config.whisper_language);
  if (!engine) return std::unexpected(engine.error());
  std::optional<std::string_view> language;
  if (config.whisper_language != "auto") language = config.whisper_language;
  auto recognised = (*engine)->transcribe(*samples, prompt, language);
  if (!recognised) return std::unexpected(recognised.error());
  samples->clear();
  samples->shrink_to_fit();

  std::string text = std::move(*recognised);
  if (text::trim(text).empty()) return std::nullopt;
  auto normalized = normalize_for_hallucination_check(text);
  if (is_hallucination(normalized)) {
    QLOG_INFO(TARGET, "Filtered Whisper hallucination: \"{}\"", normalized);
    return std::nullopt;
  }

  if (mode == "prompt_refine" || config.use_llm_cleanup) text = clean_up(services, runtime, config, mode, text);

  services.focus.restore();
  services.sleeper.sleep_for(DELIVERY_PAUSE);
  auto delivered = services.delivery.deliver(text, config.use_clipboard_fallback);
  if (!delivered) return std::unexpected("Failed to inject text: " + delivered.error());
  services.cues.play_success();

  TranscriptionEntryPayload entry;
  entry.id = new_uuid_v4();
  entry.text = text;
  entry.timestamp = static_cast<uint64_t>(std::max<int64_t>(services.clock.now_unix_ms(), 0));
  entry.duration = duration_ms;
  auto saved = services.db.add_transcription(entry.id, entry.text, static_cast<int64_t>(entry.timestamp),
                                             static_cast<int64_t>(entry.duration), mode);
  if (!saved) {
    QLOG_WARN(TARGET, "Failed to save transcription to DB: {}", saved.error().display());
    entry.saved = false;
  }
  rebuild_profile_if_needed(services.db, DICTATION_PROFILE_REBUILD);
  return entry;
}

}  // namespace quirn
