// Sound output through PortAudio on the default output device, with clips
// decoded by mpg123. Each queue is one output stream; clips are converted to
// the stream's rate and channel count when appended.
#pragma once

#include <memory>
#include <mutex>

#include "core/thread_annotations.h"
#include "platform/audio_output.h"
#include "platform/linux/portaudio_session.h"

namespace quirn {

class PortAudioOutput : public AudioOutput {
 public:
  std::expected<std::unique_ptr<PlaybackQueue>, AudioOutputError> open_queue() override;
  std::expected<AudioClip, std::string> decode_mp3(std::span<const uint8_t> bytes) override;

 private:
  // Held from the first cue on: a cue must not wait for a device scan.
  Mutex session_mutex_;
  std::shared_ptr<PortaudioSession> session_ GUARDED_BY(session_mutex_);
};

// The clip's samples at `rate` Hz with `channels` interleaved channels:
// linear interpolation between frames; a mono clip goes to every channel, a
// clip with more channels than wanted is mixed down.
std::vector<float> convert_clip(const AudioClip& clip, uint32_t rate, uint16_t channels);

}  // namespace quirn
