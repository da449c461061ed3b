// The arithmetic of microphone capture: sample-format conversion, downmix to
// mono, the input level, and linear resampling to 16 kHz. All of it is single
// precision where the result is a sample, so the values are reproducible bit
// for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/audio_input.h"

namespace quirn {

// The rate the speech recogniser takes.
inline constexpr uint32_t SPEECH_SAMPLE_RATE = 16000;

// Appends the chunk converted to 32-bit floats to `out` (float chunks as they are).
void append_as_f32(const InputChunk& chunk, std::vector<float>& out);

// Appends the mono form of an interleaved chunk to `out`: with 0 or 1
// channels the chunk itself; otherwise one sample per group of `channels`
// samples, their sum (in order) divided by `channels`. A short last group is
// still divided by `channels`. Appends ceil(size / channels) samples.
void append_downmixed(std::span<const float> interleaved, uint16_t channels, std::vector<float>& out);

// Root mean square of a mono chunk; none for an empty chunk.
std::optional<float> rms_level(std::span<const float> mono);

// Number of samples resample_to_16k makes of `n` samples at `rate` Hz
// (rate > 0): n / (rate / 16000), truncated.
size_t resampled_length(size_t n, uint32_t rate);

// Linear interpolation from `rate` Hz (> 0) to 16 kHz. At 16 kHz the samples
// come back as they are, without a copy. The last input sample is held where
// the next one would be needed.
std::vector<float> resample_to_16k(std::vector<float> samples, uint32_t rate);

}  // namespace quirn
