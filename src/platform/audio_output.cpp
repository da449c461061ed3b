#include "platform/audio_output.h"

namespace quirn {

std::chrono::milliseconds AudioClip::duration() const {
  if (sample_rate == 0 || channels == 0) return std::chrono::milliseconds(0);
  auto frames = static_cast<int64_t>(samples.size() / channels);
  return std::chrono::milliseconds(frames * 1000 / sample_rate);
}

}  // namespace quirn
