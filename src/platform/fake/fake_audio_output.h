// A silent audio output on a clock: every decoded clip lasts `clip_duration`
// and "plays" on the clock's time line; waiting for the end sleeps through the
// given Sleeper. Records what each queue was asked, can be told to fail. With
// a ManualClock and a ManualSleeper it runs in virtual time; the headless host
// uses it with the real clock as a silent output.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/sleeper.h"
#include "core/thread_annotations.h"
#include "platform/audio_output.h"

namespace quirn {

class FakeAudioOutput : public AudioOutput {
 public:
  struct Event {
    enum class Kind { Gain, Append, Stop, Release };
    int64_t at_ms;
    Kind kind;
    float gain = 0;  // for Gain
  };

  FakeAudioOutput(const Clock& clock, Sleeper& sleeper) : clock_(clock), sleeper_(sleeper) {}

  std::expected<std::unique_ptr<PlaybackQueue>, AudioOutputError> open_queue() override;
  std::expected<AudioClip, std::string> decode_mp3(std::span<const uint8_t> bytes) override;

  // What happened to each queue opened so far, in opening order.
  std::vector<std::vector<Event>> queues() const;
  int decode_count() const;

  // Settings; set them before the output is used.
  std::optional<AudioOutputError> fail_open;
  std::optional<std::string> decode_error;  // decodes number >= decode_error_from fail
  int decode_error_from = 0;
  std::chrono::milliseconds clip_duration{1000};

 private:
  class Queue;
  struct Log {
    Mutex mutex;
    std::vector<Event> events GUARDED_BY(mutex);
  };

  const Clock& clock_;
  Sleeper& sleeper_;
  mutable Mutex mutex_;
  std::vector<std::shared_ptr<Log>> logs_ GUARDED_BY(mutex_);
  int decodes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace quirn
