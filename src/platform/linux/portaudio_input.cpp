#include "platform/linux/portaudio_input.h"

#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <utility>

#include <fmt/format.h>

#include "core/thread_annotations.h"
#include "platform/linux/portaudio_stream_end.h"
#include "platform/linux/sound_server.h"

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
// How long a stop waits for PortAudio to end the stream once the audio is in:
// a callback thread that is running ends within a period, and so does one
// that is cancelled; one that outlasts it is left to end on its own.
constexpr auto END_LIMIT = std::chrono::milliseconds(500);

using SteadyClock = std::chrono::steady_clock;

constexpr const char* STILL_ENDING =
    "the microphone's last recording has not ended yet (its device delivers nothing); choose another input "
    "device, or restart Quirn";
constexpr const char* SOUND_SERVER_DOWN =
    "the sound server (PulseAudio or PipeWire) is not running; start it, or choose another input device";

unsigned long period_frames(double sample_rate) {
  return std::max(64ul, static_cast<unsigned long>(std::lround(sample_rate * PERIOD_SECONDS)));
}

// What PortAudio's callbacks use. The stream owns it, and so does the ending
// of the stream, which may outlive the stream when the device keeps the
// callback thread waiting.
class CaptureCallbacks {
 public:
  CaptureCallbacks(InputDataCallback on_data, InputErrorCallback on_error, uint16_t channels, SampleFormat format)
      : on_data_(std::move(on_data)), on_error_(std::move(on_error)), channels_(channels), format_(format) {}

  void started(double sample_rate) {
    MutexLock lock(progress_mutex_);
    sample_rate_ = sample_rate;
    started_ = SteadyClock::now();
    last_delivery_ = started_;
  }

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

  // True when nothing has arrived for DRAIN_LIMIT (or ever): the device
  // delivers nothing, and the callback thread, waiting on it, will not see a
  // request to stop.
  bool delivers_nothing() {
    MutexLock lock(progress_mutex_);
    return SteadyClock::now() - last_delivery_ >= DRAIN_LIMIT;
  }

  // From here on the end of the stream is no device loss.
  void stopping() { stopping_ = true; }

  // No callback reaches the owner's functions once this returns: for a
  // stream left to end on its own.
  void mute() {
    MutexLock lock(delivery_mutex_);
    muted_ = true;
  }

  void report(const std::string& error) {
    MutexLock lock(delivery_mutex_);
    if (!muted_) on_error_(error);
  }

  static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags status, void* user) {
    // An aborted stream's thread is cancelled; never in here, where it holds
    // the lock and may be writing a log line.
    NoCancellation no_cancellation;
    auto* self = static_cast<CaptureCallbacks*>(user);
    MutexLock lock(self->delivery_mutex_);
    if (self->muted_) return paComplete;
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
    auto* self = static_cast<CaptureCallbacks*>(user);
    try {
      if (!self->stopping_) self->report("the input stream ended (device lost)");
    } catch (...) {
    }
  }

 private:
  // Keeps the thread from being cancelled while it lives.
  class NoCancellation {
   public:
    NoCancellation() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
    ~NoCancellation() { pthread_setcancelstate(previous_, nullptr); }
    NoCancellation(const NoCancellation&) = delete;
    NoCancellation& operator=(const NoCancellation&) = delete;

   private:
    int previous_ = PTHREAD_CANCEL_ENABLE;
  };

  // Counts the frames delivered, for drain() and delivers_nothing().
  void note_progress(unsigned long frames) {
    MutexLock lock(progress_mutex_);
    frames_ += frames;
    last_delivery_ = SteadyClock::now();
    if (draining_) progress_.notify_all();
  }

  std::atomic<bool> stopping_{false};  // read by the finished callback

  // Held by a callback while it hands something over, and by mute().
  Mutex delivery_mutex_;
  bool muted_ GUARDED_BY(delivery_mutex_) = false;
  const InputDataCallback on_data_;
  const InputErrorCallback on_error_;
  const uint16_t channels_;
  const SampleFormat format_;
  bool overflow_reported_ GUARDED_BY(delivery_mutex_) = false;

  Mutex progress_mutex_;
  std::condition_variable progress_;
  double sample_rate_ GUARDED_BY(progress_mutex_) = 0;
  uint64_t frames_ GUARDED_BY(progress_mutex_) = 0;
  SteadyClock::time_point started_ GUARDED_BY(progress_mutex_);
  SteadyClock::time_point last_delivery_ GUARDED_BY(progress_mutex_);
  bool draining_ GUARDED_BY(progress_mutex_) = false;
};

class PortaudioStream : public InputStream {
 public:
  PortaudioStream(std::shared_ptr<PortaudioSession> session, InputDataCallback on_data, InputErrorCallback on_error,
                  uint16_t channels, SampleFormat format)
      : session_(std::move(session)),
        callbacks_(std::make_shared<CaptureCallbacks>(std::move(on_data), std::move(on_error), channels, format)),
        channels_(channels),
        format_(format) {}

  ~PortaudioStream() override {
    stop();
    if (!handle_) return;
    // Never started, or refused to start: there is no callback thread to wait for.
    MutexLock lock(portaudio_mutex());
    Pa_CloseStream(handle_);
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
                                  &CaptureCallbacks::on_audio, callbacks_.get());
    PaAlsa_SetNumPeriods(PORTAUDIO_DEFAULT_PERIODS);
    if (error != paNoError) {
      // A device that refuses this buffering still records with PortAudio's
      // own.
      params.suggestedLatency = latency;
      error = Pa_OpenStream(&handle_, &params, nullptr, sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                            &CaptureCallbacks::on_audio, callbacks_.get());
    }
    if (error != paNoError) {
      handle_ = nullptr;
      return std::unexpected(portaudio_error_text(error));
    }
    Pa_SetStreamFinishedCallback(handle_, &CaptureCallbacks::on_finished);
    return {};
  }

  // Once stopped, a stream is closed: it cannot start again.
  std::expected<void, std::string> start() override {
    if (!handle_) return std::unexpected(std::string("the input stream is closed"));
    MutexLock lock(portaudio_mutex());
    PaError error = Pa_StartStream(handle_);
    if (error != paNoError) return std::unexpected(portaudio_error_text(error));
    callbacks_->started(sample_rate_);
    running_ = true;
    return {};
  }

  void stop() override {
    if (!running_) return;
    callbacks_->drain(SteadyClock::now());
    running_ = false;
    callbacks_->stopping();
    // Pa_StopStream returns once the last callback has finished; what the
    // device still holds is dropped, which drain() made the audio after the
    // stop. A callback thread waiting on a device that delivers nothing never
    // sees that request (through PulseAudio's plugin it spins on a poll that
    // always answers, for good): Pa_AbortStream cancels it instead, where it
    // waits in PortAudio's own loop. A device that delivers is stopped, not
    // cancelled in the middle of its plugin's work. The ending owns the
    // callbacks and the session until it is done.
    const bool abort = callbacks_->delivers_nothing();
    PaStream* handle = std::exchange(handle_, nullptr);
    bool ended =
        end_stream([handle, abort, callbacks = callbacks_] { abort ? Pa_AbortStream(handle) : Pa_StopStream(handle); },
                   [handle, callbacks = callbacks_, session = session_] { Pa_CloseStream(handle); }, END_LIMIT);
    if (ended) return;
    callbacks_->report(
        fmt::format("the input stream did not stop within {} ms; it is left to end on its own", END_LIMIT.count()));
    callbacks_->mute();
  }

 private:
  std::shared_ptr<PortaudioSession> session_;  // keeps PortAudio up while the stream lives
  std::shared_ptr<CaptureCallbacks> callbacks_;
  uint16_t channels_;
  SampleFormat format_;
  double sample_rate_ = 0;
  PaStream* handle_ = nullptr;  // none once stopped
  bool running_ = false;        // owner's thread only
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

std::expected<void, std::string> PortaudioInput::ready_to_open() {
  if (streams_still_ending() > 0) return std::unexpected(std::string(STILL_ENDING));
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
  // Beside a stream still ending, a failed open could abort the process
  // (portaudio_stream_end.h).
  if (auto ready = ready_to_open(); !ready) return std::unexpected(ready.error());
  PaTime latency = 0;
  bool through_sound_server = false;
  {
    MutexLock lock(portaudio_mutex());
    const PaDeviceInfo* info = device.id >= 0 && device.id < Pa_GetDeviceCount()
                                   ? Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device.id))
                                   : nullptr;
    if (!info || info->maxInputChannels <= 0) return std::unexpected(std::string("the device is no longer available"));
    latency = info->defaultLowInputLatency;
    through_sound_server = info->name && goes_through_sound_server(info->name);
  }
  auto stream =
      std::make_unique<PortaudioStream>(*s, std::move(on_data), std::move(on_error), config.channels, config.format);
  if (auto opened = stream->open(static_cast<PaDeviceIndex>(device.id), config.sample_rate, latency); !opened) {
    // PortAudio tells only that ALSA refused the device ("Illegal combination
    // of I/O devices"); the usual reason on a desktop is a server that is gone.
    if (through_sound_server && !sound_server_reachable()) return std::unexpected(std::string(SOUND_SERVER_DOWN));
    return std::unexpected(opened.error());
  }
  return stream;
}

}  // namespace quirn
