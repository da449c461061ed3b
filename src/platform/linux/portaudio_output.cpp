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

namespace quirn {
namespace {

class PortAudioQueue : public PlaybackQueue {
 public:
  PortAudioQueue(uint32_t rate, uint16_t channels) : rate_(rate), channels_(channels) {}

  ~PortAudioQueue() override {
    if (!stream_) return;
    bool drain;
    {
      MutexLock lock(mutex_);
      drain = !stopped_ && pending_.empty();
    }
    MutexLock session(portaudio_mutex());
    // A queue that played out lets the device play its last buffer; anything
    // else ends at once.
    if (drain)
      Pa_StopStream(stream_);
    else
      Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }

  // Opens and starts the stream; the session lock must be held.
  PaError start(PaDeviceIndex device, PaTime latency) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = latency;
    PaError error = Pa_OpenStream(&stream_, nullptr, &params, rate_, paFramesPerBufferUnspecified, paNoFlag,
                                  &PortAudioQueue::callback, this);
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

  void append(AudioClip clip) override {
    auto samples = convert_clip(clip, rate_, channels_);
    MutexLock lock(mutex_);
    if (stopped_ || samples.empty()) return;
    pending_.push_back(std::move(samples));
  }

  void set_gain(float gain) override { gain_.store(gain); }

  bool finished() override {
    MutexLock lock(mutex_);
    return pending_.empty();
  }

  void wait_until_finished() override {
    UniqueLock lock(mutex_);
    // Bounded by what is left to play plus a margin: a device that stops
    // asking for samples must not keep the cue's thread forever.
    size_t left = 0;
    for (const auto& clip : pending_) left += clip.size();
    left -= std::min(left, position_);
    auto bound =
        std::chrono::milliseconds(left * 1000 / (static_cast<size_t>(rate_) * channels_)) + std::chrono::seconds(2);
    if (!drained_.wait_for(lock.native(), bound, [this]() REQUIRES(mutex_) { return pending_.empty(); })) {
      stopped_ = true;
      pending_.clear();
      position_ = 0;
    }
  }

  void stop() override {
    MutexLock lock(mutex_);
    stopped_ = true;
    pending_.clear();
    position_ = 0;
    drained_.notify_all();
  }

 private:
  static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* self) {
    static_cast<PortAudioQueue*>(self)->fill(static_cast<float*>(output),
                                             frames * static_cast<PortAudioQueue*>(self)->channels_);
    return paContinue;
  }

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

  const uint32_t rate_;
  const uint16_t channels_;
  PaStream* stream_ = nullptr;
  std::atomic<float> gain_{1.0f};
  Mutex mutex_;
  std::condition_variable drained_;
  std::deque<std::vector<float>> pending_ GUARDED_BY(mutex_);
  size_t position_ = 0;  // in pending_.front(); guarded by mutex_
  bool stopped_ GUARDED_BY(mutex_) = false;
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
  {
    MutexLock hold(session_mutex_);
    if (!session_) {
      auto session = PortaudioSession::acquire();
      if (!session) return fail(AudioOutputError::Stage::OpenOutput, session.error());
      session_ = std::move(*session);
    }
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
  auto queue = std::make_unique<PortAudioQueue>(rate, channels);
  if (PaError error = queue->start(device, info->defaultHighOutputLatency); error != paNoError)
    return fail(AudioOutputError::Stage::CreateQueue, Pa_GetErrorText(error));
  return queue;
}

std::expected<AudioClip, std::string> PortAudioOutput::decode_mp3(std::span<const uint8_t> bytes) {
  return decode_mp3_with_mpg123(bytes);
}

}  // namespace quirn
