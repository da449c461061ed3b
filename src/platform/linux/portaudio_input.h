// Microphone input through PortAudio (ALSA, and PulseAudio or PipeWire
// through their ALSA devices).
//
// Devices are the PortAudio devices with input channels, named as PortAudio
// names them. A device's default configuration is its default sample rate,
// at most 2 channels (a stereo pair is downmixed anyway) and 32-bit float,
// which PortAudio converts to from whatever the hardware delivers. Streams
// deliver 2.5 ms at a time from the start on. A stop first takes what the
// device captured up to it (waiting at most 300 ms for it), then ends the
// stream, waiting at most 500 ms for PortAudio: a stream whose device has
// delivered nothing for those 300 ms is aborted, any other stopped; one that
// outlasts the wait is left to end on its own (portaudio_stream_end.h), its
// callbacks reach the owner no more, and until it has ended no other stream
// opens (ready_to_open() says why). A stopped stream is closed.
//
// An open that fails while the sound server (PulseAudio, or PipeWire in its
// place) cannot be reached says so, for the devices that go through it.
//
// The device list is the one PortAudio found when it was initialised (by
// prepare() or on first use): devices plugged in later show up after a restart; the "default"
// and "pulse" devices follow the sound server's current source meanwhile.
#pragma once

#include <memory>
#include <mutex>

#include "core/thread_annotations.h"
#include "platform/audio_input.h"
#include "platform/linux/portaudio_session.h"

namespace quirn {

class PortaudioInput : public AudioInput {
 public:
  std::expected<void, std::string> prepare() override;
  std::expected<void, std::string> ready_to_open() override;
  std::optional<InputDevice> default_input_device() override;
  std::expected<std::vector<InputDevice>, std::string> input_devices() override;
  std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                       const InputConfig& config,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) override;

 private:
  // The process's PortAudio session, started on first use.
  std::expected<std::shared_ptr<PortaudioSession>, std::string> session();

  Mutex mutex_;
  std::shared_ptr<PortaudioSession> session_ GUARDED_BY(mutex_);
};

}  // namespace quirn
