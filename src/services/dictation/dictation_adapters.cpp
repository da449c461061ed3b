/*
 * Connects the dictation interfaces to the shared capture, focus and Whisper services, flattening
 * their typed errors to strings so that a dictation handles one error type. Speech engines are
 * handed out inside a recognizer that shares ownership of the engine.
 */
#include "services/dictation/dictation_adapters.h"

namespace quirn {

std::expected<void, std::string> CaptureMicrophone::start(std::function<void()> once_open) {
  // The lock is a temporary: it is held for this whole statement and released before the error
  // text is built.
  auto started = audio_.lock()->start_recording(std::move(once_open));
  if (!started) return std::unexpected(started.error().display());
  return {};
}

std::expected<std::vector<float>, std::string> CaptureMicrophone::stop() {
  auto samples = audio_.lock()->stop_recording();
  if (!samples) return std::unexpected(samples.error().display());
  // Moved out because recordings are large: a minute at 16 kHz is 960,000 floats, about 3.8 MB.
  return std::move(*samples);
}

std::expected<void, std::string> TrackerFocus::capture() {
  auto captured = tracker_.capture_pre_recording_focus();
  if (!captured) return std::unexpected(captured.error().display());
  return {};
}

void TrackerFocus::restore() {
  // A window that cannot be brought back is no reason to hold the text back:
  // it is pasted wherever the focus is.
  (void)tracker_.focus_target_window();
}

std::expected<std::string, std::string> WhisperRecognizer::transcribe(std::span<const float> samples,
                                                                      std::optional<std::string_view> initial_prompt,
                                                                      std::optional<std::string_view> language) const {
  auto text = engine_->transcribe(samples, initial_prompt, language);
  if (!text) return std::unexpected(text.error().display());
  return std::move(*text);
}

namespace {
std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> recognizer(
    std::expected<std::shared_ptr<WhisperEngine>, std::string> engine) {
  // The engine's error is already text here and passes through as it is. On success each call
  // makes a new wrapper around the shared engine.
  if (!engine) return std::unexpected(std::move(engine.error()));
  return std::make_shared<WhisperRecognizer>(std::move(*engine));
}
}  // namespace

std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> WhisperSpeechEngines::english() {
  return recognizer(engines_.ensure_english_ready());
}

std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> WhisperSpeechEngines::multilingual() {
  return recognizer(engines_.ensure_multilingual_ready());
}

}  // namespace quirn
