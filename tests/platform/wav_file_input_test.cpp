/*
 * Tests an audio input that plays a WAV file as if it were a microphone. The tests write small
 * files into a temporary directory, open them and look at the reported device, or record them
 * through a real AudioCapture. In a full recording the order is start, wait until the file has
 * been played, then stop, because the stop ends the stream wherever it is. Fast pacing is used
 * where the samples matter, real-time pacing where the timing does.
 */
#include "platform/wav_file_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "services/capture/audio_capture.h"
#include "services/capture/audio_samples.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace quirn {
namespace {

using testing::write_wav_f32;
using testing::write_wav_i16;
using testing::write_wav_raw;

// Records the whole file through AudioCapture in fast mode; `nth` counts the
// recordings made from this input.
std::expected<std::vector<float>, AudioError> record_all(const std::shared_ptr<WavFileInput>& input, size_t nth = 1) {
  // A new capture for each call, on an input the caller may share. That is why the input's count
  // of finished playbacks goes on rising and a second recording has to wait for nth = 2: waiting
  // for 1 again would be satisfied by the first playback.
  AudioCapture capture(input);
  if (auto started = capture.start_recording(); !started) return std::unexpected(started.error());
  // ADD_FAILURE records the problem and goes on; the ASSERT macros cannot be used here because
  // they return void from the enclosing function. The stop below still runs after a timeout.
  if (!input->wait_until_played(nth, std::chrono::seconds(60))) ADD_FAILURE() << "file not played";
  return capture.stop_recording();
}

TEST(WavFileInput, IsOneDefaultDeviceWithTheFilesConfiguration) {
  testing::TempDir dir;
  struct Case {
    std::function<void(const std::filesystem::path&)> write;
    InputConfig config;
    size_t frames;
  };
  // The last number is frames, not samples: 20 samples on 2 channels are 10 frames, and 32 bytes
  // of 64-bit stereo are 32 / (2 * 8) = 2. In the raw cases the first argument after the path is
  // the WAV format tag, 1 for integer PCM and 3 for IEEE float, so 32 bits with tag 1 must come
  // out as I32 and not F32.
  const Case cases[] = {
      {[](auto& p) { write_wav_i16(p, 44100, 2, std::vector<int16_t>(20, 0)); }, {44100, 2, SampleFormat::I16}, 10},
      {[](auto& p) { write_wav_f32(p, 16000, 1, std::vector<float>(7, 0.0f)); }, {16000, 1, SampleFormat::F32}, 7},
      {[](auto& p) { write_wav_f32(p, 48000, 3, std::vector<float>(6, 0.0f), true); },
       {48000, 3, SampleFormat::F32},
       2},
      {[](auto& p) { write_wav_raw(p, 1, 1, 8000, 8, std::vector<uint8_t>(5, 128)); }, {8000, 1, SampleFormat::U8}, 5},
      {[](auto& p) { write_wav_raw(p, 1, 1, 8000, 32, std::vector<uint8_t>(8, 0)); }, {8000, 1, SampleFormat::I32}, 2},
      {[](auto& p) { write_wav_raw(p, 3, 2, 22050, 64, std::vector<uint8_t>(32, 0)); },
       {22050, 2, SampleFormat::F64},
       2},
  };
  for (const auto& c : cases) {
    // The cases all write to the same path, so the device name stays the same while the content
    // changes.
    auto path = dir / "speech.wav";
    c.write(path);
    auto input = WavFileInput::open(path, WavPacing::Fast);
    ASSERT_TRUE(input) << input.error();
    auto devices = (*input)->input_devices();
    ASSERT_EQ(devices->size(), 1u);
    const InputDevice& d = (*devices)[0];
    EXPECT_EQ(d.name, "WAV file: speech.wav");
    EXPECT_TRUE(d.is_default);
    EXPECT_EQ(d.default_config->sample_rate, c.config.sample_rate);
    EXPECT_EQ(d.default_config->channels, c.config.channels);
    EXPECT_EQ(d.default_config->format, c.config.format) << sample_format_name(c.config.format);
    EXPECT_EQ((*input)->default_input_device()->name, d.name);
    EXPECT_EQ((*input)->frames(), c.frames);
  }
}

TEST(WavFileInput, RefusesFilesItCannotRead) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  // The second file is a complete 12-byte RIFF header whose size field, 4, covers just the "WAVE"
  // tag. It passes as a WAV file and fails one step later, at the search for its chunks.
  std::vector<Case> cases = {
      {"text.wav", {'h', 'e', 'l', 'l', 'o'}, "not a WAV file"},
      {"nodata.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no fmt chunk"},
  };
  for (const auto& c : cases) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before open reads it.
    std::ofstream(dir / c.name, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    auto input = WavFileInput::open(dir / c.name);
    ASSERT_FALSE(input) << c.name;
    EXPECT_NE(input.error().find(c.error), std::string::npos) << input.error();
  }
  // The header and the length are consistent here (6 bytes are two 24-bit mono frames), so the
  // refusal comes from the sample width.
  write_wav_raw(dir / "24bit.wav", 1, 1, 8000, 24, std::vector<uint8_t>(6, 0));
  EXPECT_NE(WavFileInput::open(dir / "24bit.wav").error().find("unsupported WAV sample format"), std::string::npos);
  EXPECT_FALSE(WavFileInput::open(dir / "missing.wav"));
  EXPECT_FALSE(WavFileInput::open(dir.path()));
}

TEST(WavFileInput, CaptureOfTheWholeFileMatchesTheConversionChain) {
  testing::TempDir dir;
  // 0.25 s of a 16-bit stereo 44.1 kHz ramp, in chunks that do not divide it evenly.
  std::vector<int16_t> pcm(2 * 11025);
  // The modulo keeps the ramp within the int16_t range, -32768 to 32767, and makes it wrap several
  // times. Left and right neighbours mostly differ by 37, so a mix-up of channels or frames would
  // show in the result.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
  write_wav_i16(dir / "ramp.wav", 44100, 2, pcm);
  auto input = WavFileInput::open(dir / "ramp.wav", WavPacing::Fast);
  ASSERT_TRUE(input) << input.error();

  // The expected samples come from the same conversion functions, applied to the whole signal at
  // once. The test therefore shows that cutting the stream into chunks leaves no trace, not that
  // the conversions are right. 11025 frames * 16000 / 44100 gives exactly 4000 samples.
  std::vector<float> floats, mono;
  append_as_f32(std::span<const int16_t>(pcm), floats);
  append_downmixed(floats, 2, mono);
  auto expected = resample_to_16k(mono, 44100);
  ASSERT_EQ(expected.size(), 4000u);
  EXPECT_EQ(*record_all(*input), expected);
  // Every recording plays the file from its start.
  EXPECT_EQ(*record_all(*input, 2), expected);
}

// Mono at 16 kHz needs neither downmix nor resampling, so exact equality is a fair demand.
TEST(WavFileInput, FloatFileAt16kHzComesBackSampleForSample) {
  testing::TempDir dir;
  std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, 1.0f};
  write_wav_f32(dir / "f.wav", 16000, 1, samples, /*extensible=*/true);
  EXPECT_EQ(*record_all(*WavFileInput::open(dir / "f.wav", WavPacing::Fast)), samples);
}

TEST(WavFileInput, FormatsStreamsDoNotDeliverAreRefusedByTheCapture) {
  testing::TempDir dir;
  write_wav_raw(dir / "u8.wav", 1, 1, 8000, 8, std::vector<uint8_t>(80, 128));
  AudioCapture capture(*WavFileInput::open(dir / "u8.wav", WavPacing::Fast));
  // Opening the file and starting the capture both succeed with U8. The refusal happens when the
  // stream is built, and the caller learns of it from the stop.
  ASSERT_TRUE(capture.start_recording());
  EXPECT_EQ(capture.stop_recording().error().display(), "Failed to build input stream: Unsupported sample format: U8");
}

TEST(WavFileInput, RealTimePacingTakesAsLongAsTheAudio) {
  testing::TempDir dir;
  write_wav_f32(dir / "short.wav", 8000, 1, std::vector<float>(1600, 0.1f));  // 200 ms
  auto input = *WavFileInput::open(dir / "short.wav", WavPacing::RealTime);
  AudioCapture capture(input);
  // Taken before the start, so the measured time includes all of the playback; 1600 frames at 8000
  // Hz last 200 ms.
  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(capture.start_recording());
  ASSERT_TRUE(input->wait_until_played(1, std::chrono::seconds(60)));
  // A lower bound only: the last chunk is not delivered before its time.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(195));
  // Resampling from 8 kHz to 16 kHz doubles the 1600 samples.
  EXPECT_EQ(capture.stop_recording()->size(), 3200u);
}

TEST(WavFileInput, StopEndsARealTimeStreamAtOnce) {
  testing::TempDir dir;
  write_wav_f32(dir / "long.wav", 16000, 1, std::vector<float>(16000 * 10, 0.1f));  // 10 s
  auto input = *WavFileInput::open(dir / "long.wav", WavPacing::RealTime);
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  auto samples = capture.stop_recording();
  ASSERT_TRUE(samples);
  // A stop that let the file play to its end would return all 160000 samples. How many arrive
  // before the stop depends on timing, so just the upper bound is checked.
  EXPECT_LT(samples->size(), 16000u * 10);
}

}  // namespace
}  // namespace quirn
