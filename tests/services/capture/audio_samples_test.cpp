/*
 * Checks the pure functions that turn device audio into 16 kHz mono floats, plus the level
 * measurement. In a recording they form a chain: samples are converted to float, channels are
 * averaged, and the result is resampled by linear interpolation. Most expected values are compared
 * exactly, with a tolerance where the reference uses other arithmetic.
 */
#include "services/capture/audio_samples.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quirn {
namespace {

TEST(AudioSamples, FormatConversionTable) {
  struct Case {
    // Refers to one of the arrays below without owning it, so the arrays must outlive the table.
    InputChunk chunk;
    float expected;
  };
  const int16_t i16[] = {-32768, 32767, 0, 16384};
  const uint16_t u16[] = {0, 32768, 65535};
  const float f32[] = {0.123456789f};
  // Integers are scaled by 32768, and unsigned ones are first shifted down by the same amount.
  // Negative full scale is exactly -1, while the positive end stops at 32767 / 32768 =
  // 0.999969482421875.
  const Case cases[] = {
      {std::span(i16, 1), -1.0f},
      {std::span(i16 + 1, 1), 0.999969482421875f},
      {std::span(i16 + 2, 1), 0.0f},
      {std::span(i16 + 3, 1), 0.5f},
      {std::span(u16, 1), -1.0f},
      {std::span(u16 + 1, 1), 0.0f},
      {std::span(u16 + 2, 1), 0.999969482421875f},
      {std::span(f32, 1), 0.123456789f},
  };
  for (const auto& c : cases) {
    std::vector<float> out = {42.0f};  // appends after what is there
    append_as_f32(c.chunk, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], c.expected);
  }
}

TEST(AudioSamples, DownmixTable) {
  struct Case {
    std::vector<float> chunk;
    uint16_t channels;
    std::vector<float> expected;
  };
  // Zero channels behaves like one: the samples pass through unchanged, with no division by zero.
  const Case cases[] = {
      {{0.5f, -0.5f, 1.0f, 0.0f}, 2, {0.0f, 0.5f}},
      // A short last group is divided by the full channel count: 0.75 / 3.
      {{0.25f, 0.5f, 0.75f, 1.0f, -1.0f, 0.0f, 0.75f}, 3, {0.5f, 0.0f, 0.25f}},
      {{0.1f, 0.2f, 0.3f}, 1, {0.1f, 0.2f, 0.3f}},
      {{0.1f, 0.2f, 0.3f}, 0, {0.1f, 0.2f, 0.3f}},
      {{}, 2, {}},
      {{0.5f}, 4, {0.125f}},
  };
  for (const auto& c : cases) {
    std::vector<float> out;
    append_downmixed(c.chunk, c.channels, out);
    EXPECT_EQ(out, c.expected) << "channels " << c.channels << ", " << c.chunk.size() << " samples";
  }
}

TEST(AudioSamples, LevelIsRmsOfTheChunkAndNoneWhenEmpty) {
  EXPECT_NEAR(*rms_level(std::vector<float>{0.6f, 0.8f}), std::sqrt(0.5), 1e-6);
  EXPECT_EQ(*rms_level(std::vector<float>{1.0f, -1.0f}), 1.0f);
  EXPECT_EQ(*rms_level(std::vector<float>{0.0f, 0.0f}), 0.0f);
  // An empty chunk has no mean, so the result is no value, which differs from the 0 of a silent
  // chunk.
  EXPECT_FALSE(rms_level(std::vector<float>{}).has_value());
}

TEST(AudioSamples, ResampledLengths) {
  struct Case {
    uint32_t rate;
    size_t in;
    size_t out;
  };
  // The length is samples * 16000 / rate, rounded down: 1000 at 44100 Hz gives 362.8, so 362, and
  // 3 at 96000 Hz gives 0. For 480000 samples the product is 7.68 billion, more than 32 bits can
  // hold.
  const Case cases[] = {
      {48000, 1000, 333},  {44100, 1000, 362}, {8000, 1000, 2000}, {44100, 44100, 16000},   {96000, 3, 0},
      {16000, 1000, 1000}, {8000, 1, 2},       {22050, 0, 0},      {48000, 480000, 160000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resampled_length(c.in, c.rate), c.out) << c.rate << " Hz, " << c.in;
    EXPECT_EQ(resample_to_16k(std::vector<float>(c.in, 0.25f), c.rate).size(), c.out) << c.rate << " Hz, " << c.in;
  }
}

TEST(AudioSamples, ResampledValues) {
  struct Case {
    uint32_t rate;
    std::vector<float> in;
    std::vector<float> expected;
  };
  // Output i lies at input position i * rate / 16000. At 8 kHz the step is 0.5, so position 1.5
  // gives (1.0 + 0.5) / 2 = 0.75, and position 2.5, past the last sample, repeats 0.5.
  const Case cases[] = {
      // Whole-number positions take the input sample itself.
      {48000, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, {0.1f, 0.4f}},
      {32000, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.3f}},
      // Half-way positions take the mean; the last input sample is held.
      {8000, {0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f}},
      {8000, {0.25f}, {0.25f, 0.25f}},
      {24000, {0.0f, 1.0f, 2.0f, 3.0f}, {0.0f, 1.5f}},
      {96000, {0.1f, 0.2f, 0.3f}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(resample_to_16k(c.in, c.rate), c.expected) << c.rate << " Hz";
}

TEST(AudioSamples, ResamplingFollowsTheLinearInterpolationAtOddRatios) {
  // 44.1 kHz has fractional positions everywhere; compare with the same
  // interpolation done in double precision.
  std::vector<float> in(4410);
  for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<float>(std::sin(0.01 * static_cast<double>(k)));
  auto out = resample_to_16k(in, 44100);
  ASSERT_EQ(out.size(), 1600u);
  for (size_t i = 0; i < out.size(); ++i) {
    // 44100 / 16000 = 2.75625 input samples per output sample.
    double p = 2.75625 * static_cast<double>(i);
    size_t k = static_cast<size_t>(p);
    double expected = k + 1 < in.size() ? in[k] + (in[k + 1] - in[k]) * (p - static_cast<double>(k)) : in[k];
    ASSERT_NEAR(out[i], expected, 1e-6) << "at " << i;
  }
}

TEST(AudioSamples, SixteenKilohertzComesBackWithoutACopy) {
  std::vector<float> in = {0.1f, -0.2f, 0.3f};
  // Moving a vector hands over its buffer, so an equal address afterwards shows that nothing was
  // copied. It must be taken before the move.
  const float* data = in.data();
  auto out = resample_to_16k(std::move(in), 16000);
  EXPECT_EQ(out, (std::vector<float>{0.1f, -0.2f, 0.3f}));
  EXPECT_EQ(out.data(), data);
}

}  // namespace
}  // namespace quirn
