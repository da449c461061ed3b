// Time of AudioCapture::stop_recording for 10 s captured at 48 kHz mono: the
// stop message, the end of the recording thread, releasing the stream, and
// resampling 480,000 samples to 160,000. The reference, measured in the same
// run on the same data, is a plain copy of the captured buffer (the least any
// stop that hands the samples back must do).
//
//   build/capture_bench [runs]      (default 31 runs; prints medians and the ratio)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fake/fake_audio_input.h"
#include "services/capture/audio_capture.h"
#include "services/capture/audio_samples.h"

namespace {

using WallClock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(WallClock::time_point begin) {
  return std::chrono::duration<double, std::milli>(WallClock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quirn;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  constexpr uint32_t RATE = 48000;
  constexpr size_t CHUNK = 480;  // 10 ms, as an audio system delivers it
  constexpr size_t SECONDS = 10;

  std::vector<FakeAudioInput::Samples> chunks;
  std::vector<float> all;
  for (size_t c = 0; c < SECONDS * RATE / CHUNK; ++c) {
    std::vector<float> chunk(CHUNK);
    for (size_t i = 0; i < CHUNK; ++i)
      chunk[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(c * CHUNK + i)));
    all.insert(all.end(), chunk.begin(), chunk.end());
    chunks.push_back(std::move(chunk));
  }
  auto input = std::make_shared<FakeAudioInput>(
      std::vector<FakeAudioInput::Device>{{"Bench Mic", true, InputConfig{RATE, 1, SampleFormat::F32}, chunks}});
  AudioCapture capture(input);

  std::vector<double> stop_ms, copy_ms, resample_ms;
  size_t out_size = 0;
  for (int run = 0; run < runs; ++run) {
    if (!capture.start_recording() || !input->wait_for_running_stream()) {
      std::fprintf(stderr, "capture_bench: the capture did not start\n");
      return 1;
    }
    auto begin = WallClock::now();
    auto samples = capture.stop_recording();
    stop_ms.push_back(ms_since(begin));
    if (!samples) {
      std::fprintf(stderr, "capture_bench: %s\n", samples.error().display().c_str());
      return 1;
    }
    out_size = samples->size();

    begin = WallClock::now();
    std::vector<float> copy(all);
    copy_ms.push_back(ms_since(begin));
    if (copy.size() != all.size()) return 1;

    begin = WallClock::now();
    auto resampled = resample_to_16k(std::vector<float>(all), RATE);
    resample_ms.push_back(ms_since(begin));
    if (resampled != *samples) {
      std::fprintf(stderr, "capture_bench: stop and resampling disagree\n");
      return 1;
    }
  }

  double stop = median(stop_ms), copy = median(copy_ms);
  std::printf("capture_bench: stop_recording, %zu s at %u Hz mono (%zu -> %zu samples), %d runs\n", SECONDS, RATE,
              all.size(), out_size, runs);
  std::printf("  stop_recording median:                 %8.3f ms\n", stop);
  std::printf("  resampling alone (copy + resample):    %8.3f ms\n", median(resample_ms));
  std::printf("  reference, copy of the buffer, median: %8.3f ms\n", copy);
  std::printf("  ratio stop / reference:                %8.2f\n", stop / copy);
  std::printf("  target stop < 5 ms:                    %s\n", stop < 5.0 ? "met" : "NOT met");
  return 0;
}
