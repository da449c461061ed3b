#include "platform/fake/fake_audio_output.h"

#include <algorithm>

#include "core/thread_annotations.h"

namespace quirn {
namespace {
int64_t mono_ms(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic().time_since_epoch()).count();
}
}  // namespace

class FakeAudioOutput::Queue : public PlaybackQueue {
 public:
  Queue(const Clock& clock, Sleeper& sleeper, std::shared_ptr<Log> log)
      : clock_(clock), sleeper_(sleeper), log_(std::move(log)) {
    end_ms_ = mono_ms(clock_);
  }
  ~Queue() override { record(Event::Kind::Release); }

  void append(AudioClip clip) override {
    int64_t now = mono_ms(clock_);
    end_ms_ = std::max(end_ms_, now) + clip.duration().count();
    record(Event::Kind::Append);
  }
  void set_gain(float gain) override { record(Event::Kind::Gain, gain); }
  bool finished() override { return mono_ms(clock_) >= end_ms_; }
  void wait_until_finished() override {
    int64_t now = mono_ms(clock_);
    if (now < end_ms_) sleeper_.sleep_for(std::chrono::milliseconds(end_ms_ - now));
  }
  void stop() override {
    end_ms_ = mono_ms(clock_);
    record(Event::Kind::Stop);
  }

 private:
  void record(Event::Kind kind, float gain = 0) {
    MutexLock lock(log_->mutex);
    log_->events.push_back({mono_ms(clock_), kind, gain});
  }

  const Clock& clock_;
  Sleeper& sleeper_;
  std::shared_ptr<Log> log_;
  int64_t end_ms_;  // when everything appended has played
};

std::expected<std::unique_ptr<PlaybackQueue>, AudioOutputError> FakeAudioOutput::open_queue() {
  if (fail_open) return std::unexpected(*fail_open);
  auto log = std::make_shared<Log>();
  {
    MutexLock lock(mutex_);
    logs_.push_back(log);
  }
  return std::make_unique<Queue>(clock_, sleeper_, std::move(log));
}

std::expected<AudioClip, std::string> FakeAudioOutput::decode_mp3(std::span<const uint8_t> bytes) {
  int number;
  {
    MutexLock lock(mutex_);
    number = decodes_++;
  }
  if (decode_error && number >= decode_error_from) return std::unexpected(*decode_error);
  // Silence at 1 kHz: one sample per millisecond.
  AudioClip clip;
  clip.sample_rate = 1000;
  clip.channels = 1;
  clip.samples.assign(static_cast<size_t>(clip_duration.count()), 0.0f);
  return clip;
}

std::vector<std::vector<FakeAudioOutput::Event>> FakeAudioOutput::queues() const {
  MutexLock lock(mutex_);
  std::vector<std::vector<Event>> out;
  for (const auto& log : logs_) {
    MutexLock log_lock(log->mutex);
    out.push_back(log->events);
  }
  return out;
}

int FakeAudioOutput::decode_count() const {
  MutexLock lock(mutex_);
  return decodes_;
}

}  // namespace quirn
