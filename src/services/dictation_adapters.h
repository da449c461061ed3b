// The real services as a dictation uses them (services/dictation_ports.h).
// Each adapter only forwards and turns the service's error into its display
// text; AppState owns one of each.
#pragma once

#include "core/guarded.h"
#include "services/audio_capture.h"
#include "services/dictation_ports.h"
#include "services/focus_tracker.h"
#include "services/sound.h"
#include "services/text_injector.h"

namespace quirn {

// AudioCapture, under the process's audio-capture lock for each call.
class CaptureMicrophone : public DictationMicrophone {
 public:
  explicit CaptureMicrophone(Guarded<AudioCapture>& audio) : audio_(audio) {}
  std::expected<void, std::string> start() override;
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
  void stop_processing() override { SoundService::stop_processing_sound(); }
  void play_success() override { sound_.play_stop(); }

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

}  // namespace quirn
