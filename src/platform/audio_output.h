// Sound output for the cues: decoding an MP3 clip held in memory and playing
// clips on the system's default output device. On Linux: mpg123 and PortAudio.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quirn {

// Decoded audio: interleaved 32-bit float samples.
struct AudioClip {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::vector<float> samples;

  std::chrono::milliseconds duration() const;
};

// One playback queue on an open output: clips appended play one after the
// other at the queue's gain. Destroying the queue releases it and the output,
// ending any sound still playing.
class PlaybackQueue {
 public:
  virtual ~PlaybackQueue() = default;
  virtual void append(AudioClip clip) = 0;
  // Linear gain (1.0 = the clip's own level), applied at once to what plays.
  virtual void set_gain(float gain) = 0;
  // True when everything appended has played (or was stopped).
  virtual bool finished() = 0;
  // Blocks until everything appended has played.
  virtual void wait_until_finished() = 0;
  // Ends playback at once and drops what is queued.
  virtual void stop() = 0;
};

struct AudioOutputError {
  enum class Stage {
    OpenOutput,   // the default output could not be opened
    CreateQueue,  // no playback queue could be created on it
  };
  Stage stage;
  std::string detail;  // the audio library's message
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the system's default output and a playback queue on it.
  virtual std::expected<std::unique_ptr<PlaybackQueue>, AudioOutputError> open_queue() = 0;
  // Decodes a whole MP3 file held in memory; the error is the decoder's message.
  virtual std::expected<AudioClip, std::string> decode_mp3(std::span<const uint8_t> bytes) = 0;
};

}  // namespace quirn
