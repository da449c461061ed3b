// The two speech engines of the process: the English model and the
// multilingual one, each loaded by its first successful use (downloading the
// model file first when it is missing) and kept until the process ends.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/once_cell.h"
#include "services/dictation_ports.h"
#include "services/whisper_engine.h"

namespace quirn {

class ModelManager;
class Shell;

// A loaded engine as a dictation uses it.
class WhisperRecognizer : public SpeechRecognizer {
 public:
  explicit WhisperRecognizer(std::shared_ptr<WhisperEngine> engine) : engine_(std::move(engine)) {}
  // Errors: "Transcription failed: {}".
  std::expected<std::string, std::string> transcribe(std::span<const float> samples,
                                                     std::optional<std::string_view> initial_prompt,
                                                     std::optional<std::string_view> language) const override;
  const std::shared_ptr<WhisperEngine>& engine() const { return engine_; }

 private:
  std::shared_ptr<WhisperEngine> engine_;
};

class WhisperEngines : public SpeechEngines {
 public:
  // `events` receives "model-download-progress" during a first-use download.
  WhisperEngines(ModelManager& models, Shell& events, WhisperEngineOptions options = {})
      : models_(models), events_(events), options_(options) {}

  // The English engine ("ggml-base.en.bin", or the model used in its place).
  // Errors: "Failed to download model: {}", "Failed to load Whisper: {}".
  std::expected<std::shared_ptr<WhisperRecognizer>, std::string> ensure_whisper_ready();
  // The multilingual engine ("ggml-base.bin"). Errors: "Failed to download
  // multilingual model: {}", "Failed to load multilingual Whisper: {}".
  std::expected<std::shared_ptr<WhisperRecognizer>, std::string> ensure_multilingual_ready();

  // The engines loaded so far; null while not loaded.
  std::shared_ptr<WhisperRecognizer> english_engine() const { return english_.get(); }
  std::shared_ptr<WhisperRecognizer> multilingual_engine() const { return multilingual_.get(); }

  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() override;
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() override;

 private:
  ModelManager& models_;
  Shell& events_;
  WhisperEngineOptions options_;
  OnceCell<WhisperRecognizer> english_;
  OnceCell<WhisperRecognizer> multilingual_;
};

}  // namespace quirn
