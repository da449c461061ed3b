/*
 * Both functions run the same steps inside a OnceCell initialiser: work out the model's path,
 * download when the local check fails, then load from the path that results. A failing step
 * returns early with its own prefix before the error's display text, so the caller can tell a
 * download failure from a load failure.
 */
#include "services/speech/whisper_engines.h"

namespace quirn {

std::expected<std::shared_ptr<WhisperEngine>, std::string> WhisperEngines::ensure_english_ready() {
  return english_.get_or_try_init<std::string>([&]() -> std::expected<std::shared_ptr<WhisperEngine>, std::string> {
    auto path = models_.english_model_path();
    if (!models_.is_english_model_present()) {
      auto downloaded = models_.download_model(events_);
      if (!downloaded) return std::unexpected("Failed to download model: " + downloaded.error().display());
      // The load uses the path the download reports, not the one worked out above.
      path = *downloaded;
    }
    auto engine = WhisperEngine::load(path, options_);
    if (!engine) return std::unexpected("Failed to load Whisper: " + engine.error().display());
    return *engine;
  });
}

std::expected<std::shared_ptr<WhisperEngine>, std::string> WhisperEngines::ensure_multilingual_ready() {
  return multilingual_.get_or_try_init<std::string>(
      [&]() -> std::expected<std::shared_ptr<WhisperEngine>, std::string> {
        const ModelFile& file = models_.multilingual();
        auto path = models_.model_path(file);
        // The check gets the expected size as well as the path; a false result leads to the
        // download.
        if (!ModelManager::check_model_file(path, file.size)) {
          auto downloaded = models_.download_model_file(file, MODEL_DOWNLOAD_PROGRESS_EVENT, events_);
          if (!downloaded)
            return std::unexpected("Failed to download multilingual model: " + downloaded.error().display());
          path = *downloaded;
        }
        auto engine = WhisperEngine::load(path, options_);
        if (!engine) return std::unexpected("Failed to load multilingual Whisper: " + engine.error().display());
        return *engine;
      });
}

}  // namespace quirn
