#include "services/whisper_engines.h"

#include "services/model_manager.h"

namespace quirn {
namespace {

using Loaded = std::expected<std::shared_ptr<WhisperRecognizer>, std::string>;

Loaded load(const std::filesystem::path& path, WhisperEngineOptions options, const std::string& failure) {
  auto engine = WhisperEngine::load(path, options);
  if (!engine) return std::unexpected(failure + engine.error().display());
  return std::make_shared<WhisperRecognizer>(std::move(*engine));
}

}  // namespace

std::expected<std::string, std::string> WhisperRecognizer::transcribe(std::span<const float> samples,
                                                                      std::optional<std::string_view> initial_prompt,
                                                                      std::optional<std::string_view> language) const {
  auto text = engine_->transcribe(samples, initial_prompt, language);
  if (!text) return std::unexpected(text.error().display());
  return std::move(*text);
}

Loaded WhisperEngines::ensure_whisper_ready() {
  return english_.get_or_try_init([&]() -> Loaded {
    auto path = models_.english_model_path();
    if (!models_.is_english_model_present()) {
      auto downloaded = models_.download_model(&events_);
      if (!downloaded) return std::unexpected("Failed to download model: " + downloaded.error().display());
      path = *downloaded;
    }
    return load(path, options_, "Failed to load Whisper: ");
  });
}

Loaded WhisperEngines::ensure_multilingual_ready() {
  return multilingual_.get_or_try_init([&]() -> Loaded {
    const ModelFile& file = models_.multilingual();
    auto path = models_.model_path(file);
    if (!ModelManager::check_model_file(path, file.size)) {
      auto downloaded = models_.download_model_file(file, MODEL_DOWNLOAD_PROGRESS_EVENT, &events_);
      if (!downloaded)
        return std::unexpected("Failed to download multilingual model: " + downloaded.error().display());
      path = *downloaded;
    }
    return load(path, options_, "Failed to load multilingual Whisper: ");
  });
}

std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> WhisperEngines::english() {
  return ensure_whisper_ready();
}

std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> WhisperEngines::multilingual() {
  return ensure_multilingual_ready();
}

}  // namespace quirn
