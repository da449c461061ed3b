// The options of a dictation run that the web UI pushes whole with
// `configure_recording`. Plain values; every run copies them at its release.
#pragma once

#include <string>

namespace quirn {

struct RecordingConfig {
  std::string llm_preset = "general";  // cleanup preset for mode "transcribe"
  std::string llm_locale = "us";       // spelling locale of the cleanup
  // "en": the English model; "auto": the multilingual model detecting the
  // language; anything else: the multilingual model with that language code.
  std::string whisper_language = "en";
  bool use_clipboard_fallback = true;  // true: copy and paste; false: copy only
  bool use_llm_cleanup = true;         // clean mode "transcribe" too
  bool operator==(const RecordingConfig&) const = default;
};

}  // namespace quirn
