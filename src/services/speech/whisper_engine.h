// Speech recognition: one whisper.cpp model loaded from one file, and the
// transcription call.
//
// The engine holds only the loaded model (read-only after loading); every
// transcription creates its own decoding state and releases it at the end, so
// one engine may serve overlapping calls from several threads without a lock.
// Engines are shared by reference counting (std::shared_ptr) and live until the
// last holder lets go.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/speech/whisper_error.h"

struct whisper_context;

namespace quirn {

struct WhisperEngineOptions {
  // Threads per transcription; 0 keeps the library's default (the smaller of 4
  // and the number of hardware threads). Tests use 1.
  int threads = 0;
};

class WhisperEngine {
 public:
  template <typename T>
  using Result = std::expected<T, WhisperError>;

  // Loads the model file on the CPU (no GPU, no flash attention, no token-level
  // timestamp alignment). The file is checked completely before whisper.cpp
  // reads it, so a missing, foreign, truncated or inconsistent file gives
  // ModelLoadFailed and never reaches the library. A path that is not valid
  // UTF-8 loads as the empty path (and so fails). Blocking.
  static Result<std::shared_ptr<WhisperEngine>> load(const std::filesystem::path& model_path,
                                                     WhisperEngineOptions options = {});

  ~WhisperEngine();
  WhisperEngine(const WhisperEngine&) = delete;
  WhisperEngine& operator=(const WhisperEngine&) = delete;

  // Transcribes 16 kHz mono samples with greedy decoding (best of 1), no
  // translation, blank and non-speech tokens suppressed, the initial prompt when
  // given, and `language` when given (absent: the library detects it). Returns
  // the segment texts joined as they are, trimmed of Unicode whitespace at both
  // ends; silence gives an empty text. An empty sample list, a prompt or
  // language holding a NUL character, and every library failure or exception
  // give TranscriptionFailed. Blocking; safe to call concurrently.
  Result<std::string> transcribe(std::span<const float> samples, std::optional<std::string_view> initial_prompt,
                                 std::optional<std::string_view> language) const;

 private:
  WhisperEngine(whisper_context* context, WhisperEngineOptions options) : context_(context), options_(options) {}

  whisper_context* context_;  // owned; freed with the engine
  WhisperEngineOptions options_;
};

}  // namespace quirn
