/*
 * Turns captured chunks into mono 32-bit floats at the speech rate. The two append functions add
 * to a buffer the caller owns, so successive chunks can build up one recording; the level and the
 * resampling work on mono samples. Nothing is kept between calls.
 */
#include "services/capture/audio_samples.h"

#include <cmath>
#include <type_traits>

namespace quirn {

namespace {

// x / 32768: -32768 gives -1.0, 32767 gives 0.999969482421875.
float i16_to_f32(int16_t x) { return static_cast<float>(x) / 32768.0f; }

// (x - 32768) / 32768: 0 gives -1.0, 32768 gives 0.0.
float u16_to_f32(uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; }

}  // namespace

void append_as_f32(const InputChunk& chunk, std::vector<float>& out) {
  std::visit(
      [&](auto samples) {
        using T = typename decltype(samples)::element_type;
        // Float chunks are inserted unscaled and unclamped; the integer types go through their own
        // conversion below.
        if constexpr (std::is_same_v<T, const float>) {
          out.insert(out.end(), samples.begin(), samples.end());
        } else {
          out.reserve(out.size() + samples.size());
          for (auto x : samples) {
            if constexpr (std::is_same_v<T, const int16_t>)
              out.push_back(i16_to_f32(x));
            else
              out.push_back(u16_to_f32(x));
          }
        }
      },
      chunk);
}

// The input must not be a view into out, since growing out may move its storage.
void append_downmixed(std::span<const float> interleaved, uint16_t channels, std::vector<float>& out) {
  if (channels <= 1) {
    out.insert(out.end(), interleaved.begin(), interleaved.end());
    return;
  }
  const float divisor = static_cast<float>(channels);
  // Rounds the group count up: 5 samples in 2 channels give (5 + 1) / 2 = 3.
  out.reserve(out.size() + (interleaved.size() + channels - 1) / channels);
  for (size_t start = 0; start < interleaved.size(); start += channels) {
    size_t end = std::min(start + channels, interleaved.size());
    float sum = 0.0f;
    for (size_t i = start; i < end; ++i) sum += interleaved[i];
    out.push_back(sum / divisor);
  }
}

std::optional<float> rms_level(std::span<const float> mono) {
  // Also keeps the division below from being 0 / 0.
  if (mono.empty()) return std::nullopt;
  float sum = 0.0f;
  for (float x : mono) sum += x * x;
  return std::sqrt(sum / static_cast<float>(mono.size()));
}

size_t resampled_length(size_t n, uint32_t rate) {
  // The ratio is input samples per output sample: 48000 Hz gives 3, so 10 samples make 3.
  double ratio = static_cast<double>(rate) / static_cast<double>(SPEECH_SAMPLE_RATE);
  return static_cast<size_t>(static_cast<double>(n) / ratio);
}

std::vector<float> resample_to_16k(std::vector<float> samples, uint32_t rate) {
  if (rate == SPEECH_SAMPLE_RATE) return samples;
  const double ratio = static_cast<double>(rate) / static_cast<double>(SPEECH_SAMPLE_RATE);
  const size_t n = samples.size();
  const size_t m = resampled_length(n, rate);
  std::vector<float> out(m);
  const float* x = samples.data();
  for (size_t i = 0; i < m; ++i) {
    // Computed from i each time, so rounding does not add up. At 24000 Hz, i = 1 gives p = 1.5: k
    // = 1, t = 0.5, the mean of x[1] and x[2].
    double p = ratio * static_cast<double>(i);
    size_t k = static_cast<size_t>(p);
    if (k + 1 < n) {
      float t = static_cast<float>(p - static_cast<double>(k));
      out[i] = (1.0f - t) * x[k] + x[k + 1] * t;
    } else if (k < n) {
      out[i] = x[k];
    } else {
      out[i] = 0.0f;
    }
  }
  return out;
}

}  // namespace quirn
