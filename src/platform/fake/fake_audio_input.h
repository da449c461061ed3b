// A scripted audio input for tests and for the headless host without an
// audio file: devices with chosen names, defaults and configurations, chunks
// delivered when a stream starts or on demand, a failure at each step, and a
// record of every call.
//
// The script (devices and failure fields) is set before a capture starts;
// deliver() and the observers may be called from any thread at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/thread_annotations.h"
#include "platform/audio_input.h"
#include "platform/fake/call_log.h"

namespace quirn {

class FakeAudioInput : public AudioInput {
 public:
  // One chunk as a device of that sample format would deliver it.
  using Samples = std::variant<std::vector<int16_t>, std::vector<uint16_t>, std::vector<float>>;

  struct Device {
    std::optional<std::string> name;  // none: the name cannot be read
    bool is_default = false;          // the first such device is the system default
    std::expected<InputConfig, std::string> config = InputConfig{48000, 1, SampleFormat::F32};
    std::vector<Samples> chunks;  // delivered in order by start(), on the starting thread
  };

  std::vector<Device> devices;
  std::optional<std::string> fail_enumeration;  // input_devices() fails with this text
  std::optional<std::string> not_ready;         // ready_to_open() fails with this text
  std::optional<std::string> fail_open;         // open_stream() fails with this text
  bool throw_on_open = false;                   // open_stream() throws (a thread ending abnormally)
  std::optional<std::string> fail_start;        // InputStream::start() fails with this text
  std::optional<std::string> stream_error;      // reported through the error callback by start()

  FakeAudioInput() = default;
  explicit FakeAudioInput(std::vector<Device> d) : devices(std::move(d)) {}

  std::expected<void, std::string> ready_to_open() override {
    record("ready_to_open");
    if (not_ready) return std::unexpected(*not_ready);
    return {};
  }

  std::optional<InputDevice> default_input_device() override {
    record("default_input_device");
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].is_default) return listed(i);
    return std::nullopt;
  }

  std::expected<std::vector<InputDevice>, std::string> input_devices() override {
    record("input_devices");
    if (fail_enumeration) return std::unexpected(*fail_enumeration);
    std::vector<InputDevice> out;
    for (size_t i = 0; i < devices.size(); ++i) out.push_back(listed(i));
    return out;
  }

  std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                       const InputConfig& config,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) override {
    record(fmt::format("open_stream {} {} {} {}", device.name.value_or("?"), config.sample_rate, config.channels,
                       sample_format_name(config.format)));
    if (throw_on_open) throw std::runtime_error("fake audio input exploded");
    if (fail_open) return std::unexpected(*fail_open);
    std::vector<Samples> chunks;
    if (device.id >= 0 && static_cast<size_t>(device.id) < devices.size()) chunks = devices[device.id].chunks;
    return std::make_unique<Stream>(shared_, std::move(chunks), std::move(on_data), std::move(on_error), fail_start,
                                    stream_error);
  }

  // Delivers `chunk` to the running stream on the calling thread, as the
  // audio thread would; false when no stream is running.
  bool deliver(const Samples& chunk) {
    std::shared_ptr<Stream::Callbacks> target;
    {
      MutexLock lock(shared_->mutex);
      target = shared_->running;
    }
    return target && target->deliver(chunk);
  }

  // Waits (bounded) until a stream is running; false on time-out.
  bool wait_for_running_stream(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    UniqueLock lock(shared_->mutex);
    return shared_->changed.wait_for(lock.native(), timeout,
                                     [&]() REQUIRES(shared_->mutex) { return shared_->running != nullptr; });
  }

  std::vector<std::string> calls() const { return shared_->calls.calls(); }
  // Streams opened and not yet destroyed.
  int open_streams() const {
    MutexLock lock(shared_->mutex);
    return shared_->open;
  }

 private:
  struct Shared;

  class Stream : public InputStream {
   public:
    // The callbacks of a started stream; deliveries and stop() serialise on
    // `mutex`, so no callback runs once stop() has returned.
    struct Callbacks {
      Mutex mutex;
      bool active GUARDED_BY(mutex) = true;
      InputDataCallback on_data;
      bool deliver(const Samples& chunk) {
        MutexLock lock(mutex);
        if (!active) return false;
        std::visit([&](const auto& v) { on_data(InputChunk(std::span(v.data(), v.size()))); }, chunk);
        return true;
      }
    };

    Stream(std::shared_ptr<Shared> shared, std::vector<Samples> chunks, InputDataCallback on_data,
           InputErrorCallback on_error, std::optional<std::string> fail_start, std::optional<std::string> error)
        : shared_(std::move(shared)),
          chunks_(std::move(chunks)),
          on_error_(std::move(on_error)),
          fail_start_(std::move(fail_start)),
          error_(std::move(error)) {
      callbacks_->on_data = std::move(on_data);
      MutexLock lock(shared_->mutex);
      ++shared_->open;
    }
    ~Stream() override {
      stop();
      shared_->calls.add("close");
      MutexLock lock(shared_->mutex);
      --shared_->open;
      shared_->changed.notify_all();
    }
    std::expected<void, std::string> start() override {
      shared_->calls.add("start");
      if (fail_start_) return std::unexpected(*fail_start_);
      started_ = true;
      for (const auto& chunk : chunks_) callbacks_->deliver(chunk);
      if (error_) on_error_(*error_);
      MutexLock lock(shared_->mutex);
      shared_->running = callbacks_;
      shared_->changed.notify_all();
      return {};
    }
    void stop() override {
      if (!started_) return;
      started_ = false;
      {
        MutexLock lock(callbacks_->mutex);
        callbacks_->active = false;
      }
      shared_->calls.add("stop");
      MutexLock lock(shared_->mutex);
      if (shared_->running == callbacks_) shared_->running = nullptr;
      shared_->changed.notify_all();
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::vector<Samples> chunks_;
    InputErrorCallback on_error_;
    std::optional<std::string> fail_start_;
    std::optional<std::string> error_;
    std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
    bool started_ = false;
  };

  struct Shared {
    mutable Mutex mutex;
    std::condition_variable changed;
    CallLog calls;
    std::shared_ptr<Stream::Callbacks> running GUARDED_BY(mutex);
    int open GUARDED_BY(mutex) = 0;
  };

  void record(std::string call) { shared_->calls.add(std::move(call)); }

  InputDevice listed(size_t index) const {
    const Device& d = devices[index];
    return InputDevice{static_cast<int64_t>(index), d.name, d.is_default, d.config};
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quirn
