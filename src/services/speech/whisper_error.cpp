/*
 * Turns a WhisperError into text: display() puts a fixed prefix before the raw detail, while
 * debug() names the kind and quotes the detail through {:?}, which escapes quotes and line breaks.
 */
#include "services/speech/whisper_error.h"

#include <fmt/format.h>

namespace quirn {

std::string WhisperError::display() const {
  switch (kind) {
    case Kind::ModelLoadFailed: return "Failed to load model: " + detail;
    case Kind::TranscriptionFailed: return "Transcription failed: " + detail;
  }
  return "Transcription failed: " + detail;
}

std::string WhisperError::debug() const {
  switch (kind) {
    case Kind::ModelLoadFailed: return fmt::format("ModelLoadFailed({:?})", detail);
    case Kind::TranscriptionFailed: return fmt::format("TranscriptionFailed({:?})", detail);
  }
  return "TranscriptionFailed";
}

}  // namespace quirn
