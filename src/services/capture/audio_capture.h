// Microphone capture for one dictation at a time: start, stop with the speech
// as 16 kHz mono 32-bit float samples, and a live input level meanwhile.
//
// Each recording owns one thread, which opens and runs the input stream and,
// once stopped, resamples what was captured. Starting returns as soon as that
// thread exists: errors of the stream itself (building or starting it) are
// the result of the next stop_recording.
//
// Threads: start_recording, stop_recording and set_device_name are called
// with the owner's lock held (AppState::audio), never concurrently with each
// other; get_audio_level, is_recording and list_devices may be called from any
// thread. The audio system's callback shares only the capture buffer and the
// level with the rest (lock order: buffer, then level).
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/audio_input.h"
#include "services/capture/audio_error.h"

namespace quirn {

// One input device as the device list shows it.
struct AudioDevice {
  std::string name;
  bool is_default = false;
  bool operator==(const AudioDevice&) const = default;
};

// {"name": ..., "is_default": ...}, in that order.
void to_json(Json& j, const AudioDevice& device);

class AudioCapture {
 public:
  // An idle capture over `input`: no recording, the system default device,
  // level 0.0.
  explicit AudioCapture(std::shared_ptr<AudioInput> input);
  // Stops a running recording and waits for its thread; the samples are dropped.
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // The input-capable devices whose names can be read, in the system's order;
  // `is_default` is set on every entry named like the default input device.
  // Reads only the audio system. DefaultConfigFailed when enumeration fails.
  std::expected<std::vector<AudioDevice>, AudioError> list_devices() const;

  // Starts a recording on the selected device (the exact name, compared byte
  // for byte among the input devices; no fall-back) or, with none selected,
  // on the default input device. A no-op success while recording. Errors of
  // the device choice and its configuration (NoInputDevice, DeviceNotFound,
  // DefaultConfigFailed), and BuildStreamFailed when the audio input is not
  // ready to open a stream (AudioInput::ready_to_open), leave the capture idle.
  //
  // `once_open`, when given, is called once on the recording thread as soon
  // as the stream has started or failed to, never when this call fails: what
  // should follow the microphone (the start cue's own output stream) waits
  // for it there instead of competing with it for the audio system. It must
  // not block or throw.
  std::expected<void, AudioError> start_recording(std::function<void()> once_open = nullptr);

  // Ends the recording and returns everything it captured as 16 kHz mono
  // samples, or the error the recording thread ended with (BuildStreamFailed,
  // StartStreamFailed, RecordingThreadFailed). RecordingNotStarted when idle.
  // Either way the capture is idle and the level 0.0 afterwards.
  std::expected<std::vector<float>, AudioError> stop_recording();

  // RMS of the latest non-empty chunk; 0.0 before the first and after a stop.
  float get_audio_level() const;

  // Set from the start of a recording until its stop.
  bool is_recording() const { return is_recording_->load(); }

  // The selected device name; none selects the system default. Takes effect
  // at the next start_recording; any text is accepted.
  const std::optional<std::string>& device_name() const { return device_name_; }
  void set_device_name(std::optional<std::string> name) { device_name_ = std::move(name); }

 private:
  struct Level;            // defined in the .cpp
  struct RecordingThread;  // defined in the .cpp

  std::unique_ptr<RecordingThread> recording_thread_;  // present while recording
  std::optional<std::string> device_name_;
  std::shared_ptr<std::atomic<bool>> is_recording_;  // shared with the recording thread
  std::shared_ptr<Level> audio_level_;               // shared with the input callback
  std::shared_ptr<AudioInput> input_;
};

}  // namespace quirn
