// Speech recognition's error values, with their fixed display texts.
#pragma once

#include <string>

namespace quirn {

struct WhisperError {
  enum class Kind { ModelLoadFailed, TranscriptionFailed };

  Kind kind;
  std::string detail;  // what the recognition library (or the model check) reported

  static WhisperError model_load_failed(std::string message) { return {Kind::ModelLoadFailed, std::move(message)}; }
  static WhisperError transcription_failed(std::string message) {
    return {Kind::TranscriptionFailed, std::move(message)};
  }

  // "Failed to load model: ...", "Transcription failed: ...".
  std::string display() const;
  // Diagnostic form: "ModelLoadFailed(\"...\")".
  std::string debug() const;
};

}  // namespace quirn
