#include "services/capture/audio_capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/thread_annotations.h"
#include "services/capture/audio_samples.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::audio_capture";
constexpr auto STOP_POLL = std::chrono::milliseconds(100);

using CaptureResult = std::expected<std::vector<float>, AudioError>;

// Mono samples at the device's rate, in arrival order.
struct CaptureBuffer {
  Mutex mutex;
  std::vector<float> samples GUARDED_BY(mutex);
};

bool is_accepted_format(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

// The input level, shared by the input callback, the stop and the readers.
struct LevelCell {
  mutable Mutex mutex;
  float value GUARDED_BY(mutex) = 0.0f;
  void store(float v) {
    MutexLock lock(mutex);
    value = v;
  }
  float load() const {
    MutexLock lock(mutex);
    return value;
  }
};

// Carries the stop message to the recording thread; closing it (the sender
// going away) ends the thread's wait as a message would.
struct StopChannel {
  Mutex mutex;
  std::condition_variable signal;
  bool stop GUARDED_BY(mutex) = false;
  bool closed GUARDED_BY(mutex) = false;

  void send() {
    MutexLock lock(mutex);
    stop = true;
    signal.notify_all();
  }
  void close() {
    MutexLock lock(mutex);
    closed = true;
    signal.notify_all();
  }
  // Waits in 100 ms slices until a message arrives, the channel closes, or
  // the recording flag is found clear after a slice.
  void wait(const std::atomic<bool>& is_recording) {
    UniqueLock lock(mutex);
    while (!signal.wait_for(lock.native(), STOP_POLL, [&]() REQUIRES(mutex) { return stop || closed; })) {
      if (!is_recording.load()) return;
    }
  }
};

}  // namespace

void to_json(Json& j, const AudioDevice& device) {
  j = Json::object();
  j["name"] = device.name;
  j["is_default"] = device.is_default;
}

struct AudioCapture::Level : LevelCell {};

struct AudioCapture::RecordingThread {
  std::shared_ptr<StopChannel> stop_sender;
  std::thread thread;
  std::future<CaptureResult> result;

  // Releasing a handle that was not joined leaves its thread to finish on its
  // own: the closed channel ends its wait and its result is dropped.
  ~RecordingThread() {
    stop_sender->close();
    if (thread.joinable()) thread.detach();
  }
};

namespace {

// Per-chunk work of the input callback: downmix into the buffer, then the
// level of the new mono samples.
void process_audio_data(std::span<const float> chunk, uint16_t channels, CaptureBuffer& buffer, LevelCell& level) {
  MutexLock lock(buffer.mutex);
  size_t before = buffer.samples.size();
  append_downmixed(chunk, channels, buffer.samples);
  if (auto rms = rms_level(std::span<const float>(buffer.samples).subspan(before))) level.store(*rms);
}

// Calls its function once: when told the stream is open, or at the latest
// when the recording thread ends.
class OpenNotice {
 public:
  explicit OpenNotice(std::function<void()> once_open) : once_open_(std::move(once_open)) {}
  ~OpenNotice() { send(); }
  OpenNotice(const OpenNotice&) = delete;
  OpenNotice& operator=(const OpenNotice&) = delete;

  void send() {
    auto call = std::exchange(once_open_, nullptr);
    if (!call) return;
    try {
      call();
    } catch (...) {
      // What waited for the microphone is not the recording's concern.
    }
  }

 private:
  std::function<void()> once_open_;
};

CaptureResult recording_thread_fn(const std::shared_ptr<AudioInput>& input, const InputDevice& device,
                                  const InputConfig& config, StopChannel& stop_receiver,
                                  const std::atomic<bool>& is_recording, std::shared_ptr<LevelCell> level,
                                  OpenNotice& opened) {
  auto buffer = std::make_shared<CaptureBuffer>();
  if (!is_accepted_format(config.format))
    return std::unexpected(AudioError::build_stream_failed(
        fmt::format("Unsupported sample format: {}", sample_format_name(config.format))));
  if (config.sample_rate == 0) return std::unexpected(AudioError::build_stream_failed("Unsupported sample rate: 0 Hz"));

  const uint16_t channels = config.channels;
  InputDataCallback on_data = [buffer, channels, level,
                               scratch = std::vector<float>()](const InputChunk& chunk) mutable {
    try {
      if (auto floats = std::get_if<std::span<const float>>(&chunk)) {
        process_audio_data(*floats, channels, *buffer, *level);
      } else {
        scratch.clear();
        append_as_f32(chunk, scratch);
        process_audio_data(scratch, channels, *buffer, *level);
      }
    } catch (const std::exception& e) {
      // Out of memory for the buffer: the chunk is lost, the capture goes on.
      QLOG_ERROR(TARGET, "Audio stream error: {}", e.what());
    } catch (...) {
      QLOG_ERROR(TARGET, "Audio stream error: unknown failure");
    }
  };
  InputErrorCallback on_error = [](const std::string& error) { QLOG_ERROR(TARGET, "Audio stream error: {}", error); };

  auto stream = input->open_stream(device, config, std::move(on_data), std::move(on_error));
  if (!stream) return std::unexpected(AudioError::build_stream_failed(stream.error()));
  auto started = (*stream)->start();
  opened.send();
  if (!started) return std::unexpected(AudioError::start_stream_failed(started.error()));

  stop_receiver.wait(is_recording);

  // Closing the stream guarantees the callback is done with the buffer.
  stream->reset();
  std::vector<float> samples;
  {
    MutexLock lock(buffer->mutex);
    samples.swap(buffer->samples);
  }
  QLOG_DEBUG(TARGET, "Captured {} samples at {} Hz", samples.size(), config.sample_rate);
  auto resampled = resample_to_16k(std::move(samples), config.sample_rate);
  QLOG_DEBUG(TARGET, "Resampled to {} samples at 16kHz", resampled.size());
  return resampled;
}

}  // namespace

AudioCapture::AudioCapture(std::shared_ptr<AudioInput> input)
    : is_recording_(std::make_shared<std::atomic<bool>>(false)),
      audio_level_(std::make_shared<Level>()),
      input_(std::move(input)) {}

AudioCapture::~AudioCapture() {
  if (recording_thread_) (void)stop_recording();
}

std::expected<std::vector<AudioDevice>, AudioError> AudioCapture::list_devices() const {
  std::optional<std::string> default_name;
  if (auto device = input_->default_input_device()) default_name = device->name;
  auto devices = input_->input_devices();
  if (!devices) return std::unexpected(AudioError::default_config_failed(devices.error()));
  std::vector<AudioDevice> out;
  for (const auto& device : *devices) {
    if (!device.name) continue;
    out.push_back(AudioDevice{*device.name, default_name && *default_name == *device.name});
  }
  return out;
}

std::expected<void, AudioError> AudioCapture::start_recording(std::function<void()> once_open) {
  if (is_recording_->load()) return {};

  InputDevice device;
  if (!device_name_) {
    auto found = input_->default_input_device();
    if (!found) return std::unexpected(AudioError::no_input_device());
    device = std::move(*found);
  } else {
    auto devices = input_->input_devices();
    if (!devices) return std::unexpected(AudioError::default_config_failed(devices.error()));
    auto it = std::find_if(devices->begin(), devices->end(),
                           [&](const InputDevice& d) { return d.name && *d.name == *device_name_; });
    if (it == devices->end()) return std::unexpected(AudioError::device_not_found(*device_name_));
    device = std::move(*it);
  }

  QLOG_INFO(TARGET, "Starting recording on device: {}", device.name.value_or("Unknown"));
  if (!device.default_config) return std::unexpected(AudioError::default_config_failed(device.default_config.error()));
  const InputConfig config = *device.default_config;
  QLOG_INFO(TARGET, "Device config: {} Hz, {} channels, {}", config.sample_rate, config.channels,
            sample_format_name(config.format));
  // Refused at the press, before a thread or a stream exists, while the audio
  // system still ends an earlier stream.
  if (auto ready = input_->ready_to_open(); !ready)
    return std::unexpected(AudioError::build_stream_failed(ready.error()));

  auto channel = std::make_shared<StopChannel>();
  std::promise<CaptureResult> promise;
  auto handle = std::make_unique<RecordingThread>();
  handle->stop_sender = channel;
  handle->result = promise.get_future();

  is_recording_->store(true);
  try {
    handle->thread = std::thread([input = input_, device = std::move(device), config, channel,
                                  is_recording = is_recording_, level = std::shared_ptr<LevelCell>(audio_level_),
                                  promise = std::move(promise), once_open = std::move(once_open)]() mutable {
      CaptureResult result = std::unexpected(AudioError::recording_thread_failed("Thread panicked"));
      try {
        OpenNotice opened(std::move(once_open));
        result = recording_thread_fn(input, device, config, *channel, *is_recording, level, opened);
      } catch (const std::exception& e) {
        QLOG_ERROR(TARGET, "Recording thread failed: {}", e.what());
      } catch (...) {
        QLOG_ERROR(TARGET, "Recording thread failed");
      }
      promise.set_value(std::move(result));
    });
  } catch (const std::system_error& e) {
    // The system refused a new thread: nothing is recording.
    is_recording_->store(false);
    return std::unexpected(AudioError::recording_thread_failed(e.what()));
  }

  recording_thread_.reset();
  recording_thread_ = std::move(handle);
  QLOG_DEBUG(TARGET, "Recording started successfully");
  return {};
}

std::expected<std::vector<float>, AudioError> AudioCapture::stop_recording() {
  if (!is_recording_->load()) return std::unexpected(AudioError::recording_not_started());
  QLOG_INFO(TARGET, "Stopping recording");
  is_recording_->store(false);
  auto handle = std::move(recording_thread_);
  if (!handle) return std::unexpected(AudioError::recording_not_started());
  handle->stop_sender->send();
  handle->thread.join();
  audio_level_->store(0.0f);
  return handle->result.get();
}

float AudioCapture::get_audio_level() const { return audio_level_->load(); }

}  // namespace quirn
