// What microphone capture needs of the operating system's audio input: the
// input devices, each with its default configuration, and input streams that
// deliver interleaved samples to a callback on the audio system's thread.
//
// Implementations: PortaudioInput (Linux), WavFileInput (a WAV file standing
// in for the microphone), FakeAudioInput (tests).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quirn {

// Sample formats an audio system may report for a device.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ..., "F64".
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
  uint32_t sample_rate = 0;  // Hz
  uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// One input-capable device as the audio system listed it.
struct InputDevice {
  // The implementation's own handle for the device; meaningful only to the
  // AudioInput that listed it, and only for open_stream.
  int64_t id = -1;
  // None when the audio system cannot tell the device's name.
  std::optional<std::string> name;
  // True for the system's default input device.
  bool is_default = false;
  // The configuration a stream on this device uses unless told otherwise, or
  // the audio system's text when it cannot be read.
  std::expected<InputConfig, std::string> default_config = std::unexpected(std::string("not read"));
};

// One chunk of interleaved samples, in the format the stream was opened with.
// Only the formats a stream can be opened with appear here.
using InputChunk = std::variant<std::span<const int16_t>, std::span<const uint16_t>, std::span<const float>>;

// Called on the audio system's thread for every chunk. Must not block long
// and must not throw.
using InputDataCallback = std::function<void(const InputChunk& chunk)>;
// Called with the text of a stream error (also when the device goes away);
// the stream goes on unless the audio system ends it. Must not throw.
using InputErrorCallback = std::function<void(const std::string& error)>;

// An open input stream. Destroying it closes the stream: it stops first when
// still running, and no callback runs once the destructor has returned.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering chunks; an error text when the audio system refuses.
  virtual std::expected<void, std::string> start() = 0;
  // Stops delivering; once it returns no callback runs. What the device
  // captured up to the call is delivered first (a real device waits a short,
  // bounded time for the audio still on its way). Idempotent.
  virtual void stop() = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Gets the audio system ready ahead of the first capture (on Linux,
  // PortAudio's start and device scan, which take a noticeable moment); the
  // other calls do it on first use otherwise. Callable from any thread; an
  // error text when the audio system cannot start.
  virtual std::expected<void, std::string> prepare() { return {}; }
  // Whether a stream could be opened now: an error text when the audio
  // system is still busy ending an earlier stream, so that a capture is
  // refused at once instead of opening another beside it. Callable from any
  // thread; reads no device.
  virtual std::expected<void, std::string> ready_to_open() { return {}; }
  // The system's default input device; none when there is no input device.
  virtual std::optional<InputDevice> default_input_device() = 0;
  // Every input-capable device, in the audio system's order; an error text
  // when the devices cannot be enumerated.
  virtual std::expected<std::vector<InputDevice>, std::string> input_devices() = 0;
  // Opens (does not start) a stream on `device` (an entry this object listed)
  // with `config`. The callbacks are kept until the stream is destroyed.
  // Callable from any thread.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                               const InputConfig& config,
                                                                               InputDataCallback on_data,
                                                                               InputErrorCallback on_error) = 0;
};

}  // namespace quirn
