// A WAV file standing in for the microphone (quirn-headless --audio-file):
// one input device, the system default, whose default configuration is the
// file's rate, channel count and sample format. Every stream plays the file
// from its start, in 10 ms chunks from a thread of its own, in real time (a
// chunk arrives once its 10 ms have passed, as from a microphone) or, in the
// fast mode tests use, as quickly as the consumer takes them; after the last
// chunk it delivers nothing until stopped.
//
// Readable: PCM 8, 16 and 32 bit, IEEE float 32 and 64 bit, plain or
// WAVE_FORMAT_EXTENSIBLE, any rate and channel count. Streams deliver the
// 16-bit integer and 32-bit float forms; the others are listed with their
// format (U8, I32, F64) and refused when a stream is opened, as a device of
// that format would be.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/audio_input.h"

namespace quirn {

enum class WavPacing { RealTime, Fast };

class WavFileInput : public AudioInput, public std::enable_shared_from_this<WavFileInput> {
 public:
  // Reads the whole file; an error text when it cannot be read or is not a
  // WAV file of a readable format.
  static std::expected<std::shared_ptr<WavFileInput>, std::string> open(const std::filesystem::path& path,
                                                                        WavPacing pacing = WavPacing::RealTime);

  std::optional<InputDevice> default_input_device() override;
  std::expected<std::vector<InputDevice>, std::string> input_devices() override;
  std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                       const InputConfig& config,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) override;

  // "WAV file: speech.wav".
  const std::string& device_name() const { return name_; }
  const InputConfig& config() const { return config_; }
  size_t frames() const { return frames_; }

  // Waits (bounded) until `count` streams have delivered the whole file;
  // false on time-out.
  bool wait_until_played(size_t count, std::chrono::milliseconds timeout);

 private:
  friend class WavStream;
  using Samples = std::variant<std::monostate, std::vector<int16_t>, std::vector<float>>;

  WavFileInput() = default;
  InputDevice device() const;
  void note_played();

  std::string name_;
  InputConfig config_;
  size_t frames_ = 0;
  Samples samples_;  // interleaved; monostate for formats streams do not deliver
  WavPacing pacing_ = WavPacing::RealTime;

  Mutex mutex_;
  std::condition_variable played_changed_;
  size_t played_ GUARDED_BY(mutex_) = 0;
};

}  // namespace quirn
