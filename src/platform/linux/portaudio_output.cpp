#include "platform/linux/portaudio_output.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/thread_annotations.h"
#include "platform/linux/mp3_decoder.h"
#include "platform/linux/portaudio_session.h"
#include "platform/linux/portaudio_stream_end.h"

namespace quirn {
namespace {

// How long a queue's end waits for PortAudio to end its stream; past it the
// stream (an output that no longer takes samples, as a suspended sink) is
// left to end on its own.
constexpr auto END_LIMIT = std::chrono::milliseconds(500);

// The clips still to play. The stream's callback reads it, so the queue and
// the ending of its stream both own it.
class PendingClips {
 public:
  explicit PendingClips(uint16_t channels) : channels_(channels) {}

  void append(std::vector<float> samples) {
    MutexLock lock(mutex_);
    if (stopped_ || samples.empty()) return;
    pending_.push_back(std::move(samples));
  }

  void set_gain(float gain) { gain_.store(gain); }

  bool finished() {
    MutexLock lock(mutex_);
    return pending_.empty();
  }

  // True when everything appended played out (nothing was stopped).
  bool played_out() {
    MutexLock lock(mutex_);
    return !stopped_ && pending_.empty();
  }

  void wait_until_finished(uint32_t rate) {
    UniqueLock lock(mutex_);
    // Bounded by what is left to play plus a margin: a device that stops
    // asking for samples must not keep the cue's thread forever.
    size_t left = 0;
    for (const auto& clip : pending_) left += clip.size();
    left -= std::min(left, position_);
    auto bound =
        std::chrono::milliseconds(left * 1000 / (static_cast<size_t>(rate) * channels_)) + std::chrono::seconds(2);
    if (!drained_.wait_for(lock.native(), bound, [this]() REQUIRES(mutex_) { return pending_.empty(); })) {
      stopped_ = true;
      pending_.clear();
      position_ = 0;
    }
  }

  void stop() {
    MutexLock lock(mutex_);
    stopped_ = true;
    pending_.clear();
    position_ = 0;
    drained_.notify_all();
  }

  static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PendingClips*>(user);
    self->fill(static_cast<float*>(output), frames * self->channels_);
    return paContinue;
  }

 private:
  void fill(float* out, size_t count) {
    float gain = gain_.load();
    MutexLock lock(mutex_);
    size_t done = 0;
    while (done < count && !pending_.empty()) {
      const auto& clip = pending_.front();
      size_t n = std::min(count - done, clip.size() - position_);
      for (size_t i = 0; i < n; ++i) out[done + i] = clip[position_ + i] * gain;
      done += n;
      position_ += n;
      if (position_ == clip.size()) {
        pending_.pop_front();
        position_ = 0;
      }
    }
    std::fill(out + done, out + count, 0.0f);
    if (pending_.empty()) drained_.notify_all();
  }

  const uint16_t channels_;
  std::atomic<float> gain_{1.0f};
  Mutex mutex_;
  std::condition_variable drained_;
  std::deque<std::vector<float>> pending_ GUARDED_BY(mutex_);
  size_t position_ GUARDED_BY(mutex_) = 0;  // in pending_.front()
  bool stopped_ GUARDED_BY(mutex_) = false;
};

class PortAudioQueue : public PlaybackQueue {
 public:
  PortAudioQueue(std::shared_ptr<PortaudioSession> session, uint32_t rate, uint16_t channels)
      : session_(std::move(session)),
        rate_(rate),
        channels_(channels),
        clips_(std::make_shared<PendingClips>(channels)) {}

  ~PortAudioQueue() override {
    if (!stream_) return;
    // A queue that played out lets the device play its last buffer; anything
    // else ends at once.
    bool drain = clips_->played_out();
    // Silence from here on, should the stream outlive the queue.
    if (!drain) clips_->stop();
    PaStream* stream = stream_;
    end_stream([stream, drain, clips = clips_] { drain ? Pa_StopStream(stream) : Pa_AbortStream(stream); },
               [stream, clips = clips_, session = session_] { Pa_CloseStream(stream); }, END_LIMIT);
  }

  // Opens and starts the stream; the session lock must be held.
  PaError start(PaDeviceIndex device, PaTime latency) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = latency;
    PaError error = Pa_OpenStream(&stream_, nullptr, &params, rate_, paFramesPerBufferUnspecified, paNoFlag,
                                  &PendingClips::callback, clips_.get());
    if (error != paNoError) {
      stream_ = nullptr;
      return error;
    }
    error = Pa_StartStream(stream_);
    if (error != paNoError) {
      Pa_CloseStream(stream_);
      stream_ = nullptr;
    }
    return error;
  }

  void append(AudioClip clip) override { clips_->append(convert_clip(clip, rate_, channels_)); }
  void set_gain(float gain) override { clips_->set_gain(gain); }
  bool finished() override { return clips_->finished(); }
  void wait_until_finished() override { clips_->wait_until_finished(rate_); }
  void stop() override { clips_->stop(); }

 private:
  std::shared_ptr<PortaudioSession> session_;  // keeps PortAudio up while the stream lives
  const uint32_t rate_;
  const uint16_t channels_;
  std::shared_ptr<PendingClips> clips_;
  PaStream* stream_ = nullptr;
};

}  // namespace

std::vector<float> convert_clip(const AudioClip& clip, uint32_t rate, uint16_t channels) {
  if (clip.sample_rate == 0 || clip.channels == 0 || rate == 0 || channels == 0) return {};
  const size_t in_frames = clip.samples.size() / clip.channels;
  if (in_frames == 0) return {};
  // One value per frame and output channel, before resampling.
  auto sample = [&](size_t frame, uint16_t channel) {
    const float* f = &clip.samples[frame * clip.channels];
    if (clip.channels == 1) return f[0];
    if (channels == 1) {
      float sum = 0;
      for (uint16_t c = 0; c < clip.channels; ++c) sum += f[c];
      return sum / static_cast<float>(clip.channels);
    }
    return f[std::min<uint16_t>(channel, clip.channels - 1)];
  };
  const size_t out_frames = std::max<size_t>(1, in_frames * rate / clip.sample_rate);
  const double step = static_cast<double>(clip.sample_rate) / rate;
  std::vector<float> out(out_frames * channels);
  for (size_t i = 0; i < out_frames; ++i) {
    double pos = i * step;
    size_t a = std::min(static_cast<size_t>(pos), in_frames - 1);
    size_t b = std::min(a + 1, in_frames - 1);
    float t = static_cast<float>(pos - static_cast<double>(a));
    for (uint16_t c = 0; c < channels; ++c) out[i * channels + c] = sample(a, c) + (sample(b, c) - sample(a, c)) * t;
  }
  return out;
}

std::expected<std::unique_ptr<PlaybackQueue>, AudioOutputError> PortAudioOutput::open_queue() {
  auto fail = [](AudioOutputError::Stage stage, std::string detail) {
    return std::unexpected(AudioOutputError{stage, std::move(detail)});
  };
  std::shared_ptr<PortaudioSession> session;
  {
    MutexLock hold(session_mutex_);
    if (!session_) {
      auto acquired = PortaudioSession::acquire();
      if (!acquired) return fail(AudioOutputError::Stage::OpenOutput, acquired.error());
      session_ = std::move(*acquired);
    }
    session = session_;
  }
  // The device list is PortAudio's from its start; a rescan would close the
  // library under a running microphone capture.
  MutexLock lock(portaudio_mutex());
  PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info || info->maxOutputChannels < 1)
    return fail(AudioOutputError::Stage::OpenOutput, "no default output device");

  auto rate = static_cast<uint32_t>(info->defaultSampleRate > 0 ? info->defaultSampleRate : 44100);
  auto channels = static_cast<uint16_t>(std::min(info->maxOutputChannels, 2));
  auto queue = std::make_unique<PortAudioQueue>(std::move(session), rate, channels);
  if (PaError error = queue->start(device, info->defaultHighOutputLatency); error != paNoError)
    return fail(AudioOutputError::Stage::CreateQueue, Pa_GetErrorText(error));
  return queue;
}

std::expected<AudioClip, std::string> PortAudioOutput::decode_mp3(std::span<const uint8_t> bytes) {
  return decode_mp3_with_mpg123(bytes);
}

}  // namespace quirn
