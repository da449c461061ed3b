// The real services as a dictation uses them (services/dictation_ports.h).
// Each adapter only forwards and turns the service's error into its display
// text; AppState owns one of each.
#pragma once

#include "core/guarded.h"
#include "services/capture/audio_capture.h"
#include "services/delivery/focus_tracker.h"
#include "services/delivery/text_injector.h"
#include "services/dictation/dictation_ports.h"
#include "services/sound/sound_service.h"
#include "services/speech/whisper_engine.h"
#include "services/speech/whisper_engines.h"

namespace quirn {

// AudioCapture, under the process's audio-capture lock for each call.
class CaptureMicrophone : public DictationMicrophone {
 public:
  explicit CaptureMicrophone(Guarded<AudioCapture>& audio) : audio_(audio) {}
  std::expected<void, std::string> start(std::function<void()> once_open) override;
  std::expected<std::vector<float>, std::string> stop() override;

 private:
  Guarded<AudioCapture>& audio_;
};

class TrackerFocus : public DictationFocus {
 public:
  explicit TrackerFocus(FocusTracker& tracker) : tracker_(tracker) {}
  std::expected<void, std::string> capture() override;
  void restore() override;

 private:
  FocusTracker& tracker_;
};

class SoundCues : public DictationCues {
 public:
  explicit SoundCues(SoundService& sound) : sound_(sound) {}
  void play_start() override { sound_.play_start(); }
  void start_processing() override { sound_.start_processing_sound(); }
  void stop_processing() override { sound_.stop_processing_sound(); }
  void play_success() override { sound_.play_success(); }

 private:
  SoundService& sound_;
};

// Copy and paste (inject_via_clipboard) or copy only (inject_text).
class InjectorDelivery : public DictationDelivery {
 public:
  explicit InjectorDelivery(TextInjector& injector) : injector_(injector) {}
  std::expected<void, std::string> deliver(std::string_view text, bool paste) override {
    return paste ? injector_.inject_via_clipboard(text) : injector_.inject_text(text);
  }

 private:
  TextInjector& injector_;
};

// A loaded Whisper engine. Errors: "Transcription failed: {}".
class WhisperRecognizer : public SpeechRecognizer {
 public:
  explicit WhisperRecognizer(std::shared_ptr<WhisperEngine> engine) : engine_(std::move(engine)) {}
  std::expected<std::string, std::string> transcribe(std::span<const float> samples,
                                                     std::optional<std::string_view> initial_prompt,
                                                     std::optional<std::string_view> language) const override;

 private:
  std::shared_ptr<WhisperEngine> engine_;
};

// The process's two Whisper engines, each loaded on its first use.
class WhisperSpeechEngines : public SpeechEngines {
 public:
  explicit WhisperSpeechEngines(WhisperEngines& engines) : engines_(engines) {}
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() override;
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() override;

 private:
  WhisperEngines& engines_;
};

}  // namespace quirn
