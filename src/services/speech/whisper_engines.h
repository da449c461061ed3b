// The English and the multilingual Whisper engine of the process, each
// loaded on first use (downloading its model first when it is missing) and
// kept until the process ends. A failed load leaves its engine unloaded, so
// the next call tries again.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/once_cell.h"
#include "platform/shell.h"
#include "services/speech/model_manager.h"
#include "services/speech/whisper_engine.h"

namespace quirn {

class WhisperEngines {
 public:
  // `models` must outlive this object; `events` (may be null) receives the
  // "model-download-progress" events of a download.
  WhisperEngines(ModelManager& models, WhisperEngineOptions options, Shell* events)
      : models_(models), options_(options), events_(events) {}

  // The English engine; or "Failed to download model: ..." / "Failed to load
  // Whisper: ...".
  std::expected<std::shared_ptr<WhisperEngine>, std::string> ensure_english_ready();
  // The multilingual engine; or "Failed to download multilingual model: ..."
  // / "Failed to load multilingual Whisper: ...".
  std::expected<std::shared_ptr<WhisperEngine>, std::string> ensure_multilingual_ready();

  // The loaded engine; null until a load succeeded.
  std::shared_ptr<WhisperEngine> english() const { return english_.get(); }
  std::shared_ptr<WhisperEngine> multilingual() const { return multilingual_.get(); }

 private:
  ModelManager& models_;
  const WhisperEngineOptions options_;
  Shell* const events_;
  OnceCell<WhisperEngine> english_;
  OnceCell<WhisperEngine> multilingual_;
};

}  // namespace quirn
