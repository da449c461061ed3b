#include "platform/linux/portaudio_input.h"

#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include <fmt/format.h>

#include "core/thread_annotations.h"

namespace quirn {
namespace {

// Call with portaudio_mutex() held.
InputDevice describe(PaDeviceIndex index, const PaDeviceInfo& info, PaDeviceIndex default_index) {
  InputDevice device;
  device.id = index;
  if (info.name) device.name = std::string(info.name);
  device.is_default = index == default_index;
  if (info.defaultSampleRate >= 1.0 && info.maxInputChannels > 0) {
    device.default_config = InputConfig{static_cast<uint32_t>(std::lround(info.defaultSampleRate)),
                                        static_cast<uint16_t>(std::min(info.maxInputChannels, 2)), SampleFormat::F32};
  } else {
    device.default_config = std::unexpected(std::string("the device reports no input configuration"));
  }
  return device;
}

// How the stream is buffered. Each callback hands over PERIOD_SECONDS of
// audio, and ALSA keeps BUFFER_PERIODS periods. PortAudio's own choice for a
// low-latency input keeps 9 ms in all (a handful of ~2 ms periods): on a
// plain ALSA device a callback thread late by more than that on a busy
// machine loses audio (through PulseAudio's plugin, libpulse queues it). A
// larger suggested latency alone makes the periods larger, so the first
// samples come later. Small periods in a deep buffer give both: the first
// samples a period or two after the start, and 200 ms of room.
constexpr double PERIOD_SECONDS = 0.0025;
constexpr int BUFFER_PERIODS = 80;
// PortAudio's number of ALSA periods, which its other streams keep.
constexpr int PORTAUDIO_DEFAULT_PERIODS = 4;
// How long a stop waits for what the device captured before it.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(300);

using SteadyClock = std::chrono::steady_clock;

unsigned long period_frames(double sample_rate) {
  return std::max(64ul, static_cast<unsigned long>(std::lround(sample_rate * PERIOD_SECONDS)));
}

class PortaudioStream : public InputStream {
 public:
  PortaudioStream(std::shared_ptr<PortaudioSession> session, InputDataCallback on_data, InputErrorCallback on_error,
                  uint16_t channels, SampleFormat format)
      : session_(std::move(session)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        channels_(channels),
        format_(format) {}

  ~PortaudioStream() override {
    stop();
    MutexLock lock(portaudio_mutex());
    if (handle_) Pa_CloseStream(handle_);
  }

  std::expected<void, std::string> open(PaDeviceIndex device, double sample_rate, PaTime latency) {
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = format_ == SampleFormat::I16 ? paInt16 : paFloat32;
    params.suggestedLatency = std::max(latency, PERIOD_SECONDS * BUFFER_PERIODS);
    sample_rate_ = sample_rate;
    MutexLock lock(portaudio_mutex());
    // A process-wide setting of PortAudio's ALSA host, read when a stream
    // opens: set for this stream only, under the lock every opener takes.
    PaAlsa_SetNumPeriods(BUFFER_PERIODS);
    PaError error = Pa_OpenStream(&handle_, &params, nullptr, sample_rate, period_frames(sample_rate), paNoFlag,
                                  &PortaudioStream::on_audio, this);
    PaAlsa_SetNumPeriods(PORTAUDIO_DEFAULT_PERIODS);
    if (error != paNoError) {
      // A device that refuses this buffering still records with PortAudio's
      // own.
      params.suggestedLatency = latency;
      error = Pa_OpenStream(&handle_, &params, nullptr, sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                            &PortaudioStream::on_audio, this);
    }
    if (error != paNoError) {
      handle_ = nullptr;
      return std::unexpected(portaudio_error_text(error));
    }
    Pa_SetStreamFinishedCallback(handle_, &PortaudioStream::on_finished);
    return {};
  }

  std::expected<void, std::string> start() override {
    MutexLock lock(portaudio_mutex());
    stopping_ = false;
    PaError error = Pa_StartStream(handle_);
    if (error != paNoError) return std::unexpected(portaudio_error_text(error));
    MutexLock progress(progress_mutex_);
    started_ = SteadyClock::now();
    running_ = true;
    return {};
  }

  void stop() override {
    if (!running_) return;
    drain(SteadyClock::now());
    running_ = false;
    stopping_ = true;
    // Pa_StopStream returns once the last callback has finished; what the
    // device still holds is dropped, which drain() made the audio after the
    // stop.
    MutexLock lock(portaudio_mutex());
    Pa_StopStream(handle_);
  }

 private:
  // Waits until the callbacks have handed over as much audio as the device
  // captured from the start to `released` (less one period), or DRAIN_LIMIT
  // has passed. The device's clock is not read (PulseAudio's ALSA plugin
  // gives no usable timestamps): the wall clock and the count of frames say
  // how much is still on its way.
  void drain(SteadyClock::time_point released) {
    UniqueLock lock(progress_mutex_);
    const double captured = std::chrono::duration<double>(released - started_).count() - PERIOD_SECONDS;
    const double wanted = captured * sample_rate_;
    draining_ = true;
    progress_.wait_until(lock.native(), released + DRAIN_LIMIT,
                         [&]() REQUIRES(progress_mutex_) { return static_cast<double>(frames_) >= wanted; });
    draining_ = false;
  }

  // Counts the frames delivered, for drain().
  void note_progress(unsigned long frames) {
    MutexLock lock(progress_mutex_);
    frames_ += frames;
    if (draining_) progress_.notify_all();
  }

  static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags status, void* user) {
    auto* self = static_cast<PortaudioStream*>(user);
    try {
      if ((status & paInputOverflow) && !self->overflow_reported_) {
        self->overflow_reported_ = true;
        self->on_error_("input overflow: samples were lost");
      }
      if (input) {
        size_t count = static_cast<size_t>(frames) * self->channels_;
        if (self->format_ == SampleFormat::I16)
          self->on_data_(InputChunk(std::span(static_cast<const int16_t*>(input), count)));
        else
          self->on_data_(InputChunk(std::span(static_cast<const float*>(input), count)));
        self->note_progress(frames);
      }
    } catch (...) {
      // Nothing may unwind into PortAudio's thread.
    }
    return paContinue;
  }

  static void on_finished(void* user) {
    auto* self = static_cast<PortaudioStream*>(user);
    try {
      if (!self->stopping_) self->on_error_("the input stream ended (device lost)");
    } catch (...) {
    }
  }

  std::shared_ptr<PortaudioSession> session_;  // keeps PortAudio up while the stream lives
  InputDataCallback on_data_;
  InputErrorCallback on_error_;
  uint16_t channels_;
  SampleFormat format_;
  double sample_rate_ = 0;
  PaStream* handle_ = nullptr;
  bool running_ = false;               // owner's thread only
  std::atomic<bool> stopping_{false};  // read by the finished callback
  bool overflow_reported_ = false;     // audio thread only

  Mutex progress_mutex_;
  std::condition_variable progress_;
  uint64_t frames_ GUARDED_BY(progress_mutex_) = 0;
  SteadyClock::time_point started_ GUARDED_BY(progress_mutex_);
  bool draining_ GUARDED_BY(progress_mutex_) = false;
};

}  // namespace

std::expected<std::shared_ptr<PortaudioSession>, std::string> PortaudioInput::session() {
  MutexLock lock(mutex_);
  if (!session_) {
    auto acquired = PortaudioSession::acquire();
    if (!acquired) return std::unexpected(acquired.error());
    session_ = std::move(*acquired);
  }
  return session_;
}

std::expected<void, std::string> PortaudioInput::prepare() {
  auto s = session();
  if (!s) return std::unexpected(s.error());
  return {};
}

std::optional<InputDevice> PortaudioInput::default_input_device() {
  if (!session()) return std::nullopt;
  MutexLock lock(portaudio_mutex());
  PaDeviceIndex index = Pa_GetDefaultInputDevice();
  if (index == paNoDevice) return std::nullopt;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info || info->maxInputChannels <= 0) return std::nullopt;
  return describe(index, *info, index);
}

std::expected<std::vector<InputDevice>, std::string> PortaudioInput::input_devices() {
  auto s = session();
  if (!s) return std::unexpected(s.error());
  MutexLock lock(portaudio_mutex());
  PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) return std::unexpected(portaudio_error_text(count));
  PaDeviceIndex default_index = Pa_GetDefaultInputDevice();
  std::vector<InputDevice> devices;
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxInputChannels > 0) devices.push_back(describe(i, *info, default_index));
  }
  return devices;
}

std::expected<std::unique_ptr<InputStream>, std::string> PortaudioInput::open_stream(const InputDevice& device,
                                                                                     const InputConfig& config,
                                                                                     InputDataCallback on_data,
                                                                                     InputErrorCallback on_error) {
  if (config.format != SampleFormat::F32 && config.format != SampleFormat::I16)
    return std::unexpected(fmt::format("sample format {} is not supported here", sample_format_name(config.format)));
  auto s = session();
  if (!s) return std::unexpected(s.error());
  PaTime latency = 0;
  {
    MutexLock lock(portaudio_mutex());
    const PaDeviceInfo* info = device.id >= 0 && device.id < Pa_GetDeviceCount()
                                   ? Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.id))
                                   : nullptr;
    if (!info || info->maxInputChannels <= 0) return std::unexpected(std::string("the device is no longer available"));
    latency = info->defaultLowInputLatency;
  }
  auto stream =
      std::make_unique<PortaudioStream>(*s, std::move(on_data), std::move(on_error), config.channels, config.format);
  if (auto opened = stream->open(static_cast<PaDeviceIndex>(device.id), config.sample_rate, latency); !opened)
    return std::unexpected(opened.error());
  return stream;
}

}  // namespace quirn
