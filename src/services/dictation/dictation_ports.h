// What one dictation needs of the services around it, each as the small
// interface the recording controller and the dictation run use. AppState
// fits the real services to them (services/dictation_adapters.h); tests use
// fakes (tests/support/fake_dictation_services.h). Error values are the
// services' display texts, which the run passes on unchanged.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/cleanup/text_cleanup.h"  // TextCleaner

namespace quirn {

// The microphone, behind the process's audio-capture lock.
class DictationMicrophone {
 public:
  virtual ~DictationMicrophone() = default;
  // Starts capturing on the selected input device; a no-op success while a
  // capture runs. Returns once the capture exists, without waiting for audio.
  // `once_open` (may be empty) runs once, on any thread, when the capture's
  // stream has started or failed to; never when this call fails.
  virtual std::expected<void, std::string> start(std::function<void()> once_open) = 0;
  // Ends the capture and returns all of it as 16 kHz mono samples. Fails when
  // no capture runs ("Recording not started") or the capture failed; either
  // way nothing is capturing afterwards.
  virtual std::expected<std::vector<float>, std::string> stop() = 0;
};

// The window that had the focus when the recording began.
class DictationFocus {
 public:
  virtual ~DictationFocus() = default;
  // Remembers the focused window.
  virtual std::expected<void, std::string> capture() = 0;
  // Brings the remembered window back to the front; a failure is the
  // tracker's to log and is otherwise ignored.
  virtual void restore() = 0;
};

// The sound cues; none waits for its sound or reports an error.
class DictationCues {
 public:
  virtual ~DictationCues() = default;
  virtual void play_start() = 0;
  // Starts the looping processing cue (when enabled; may pause briefly).
  virtual void start_processing() = 0;
  virtual void stop_processing() = 0;
  virtual void play_success() = 0;
};

// Putting the text into the focused application.
class DictationDelivery {
 public:
  virtual ~DictationDelivery() = default;
  // Copies `text` to the clipboard and, when `paste`, presses the paste
  // keystroke (a failed keystroke leaves the text on the clipboard and is no
  // error). Fails when the copy fails.
  virtual std::expected<void, std::string> deliver(std::string_view text, bool paste) = 0;
};

// A loaded speech model.
class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Transcribes 16 kHz mono samples; no language: detect it. Returns the
  // text trimmed. Blocking; safe to call from several threads.
  virtual std::expected<std::string, std::string> transcribe(std::span<const float> samples,
                                                             std::optional<std::string_view> initial_prompt,
                                                             std::optional<std::string_view> language) const = 0;
};

// The English and the multilingual speech model, each loaded (downloaded
// first when missing) by its first successful call and kept for the process.
class SpeechEngines {
 public:
  virtual ~SpeechEngines() = default;
  // Errors: "Failed to download model: {}", "Failed to load Whisper: {}".
  virtual std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() = 0;
  // Errors: "Failed to download multilingual model: {}", "Failed to load
  // multilingual Whisper: {}".
  virtual std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() = 0;
};

}  // namespace quirn
