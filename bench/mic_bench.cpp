// From the press to the first samples, and how much of a hold is kept, when
// the microphone is PulseAudio through its ALSA plugin (the "default" device).
//
// A private PulseAudio server with a null sink whose monitor is the default
// source hears white noise all the time. Each round holds the "key" for a
// time between 0.3 and 1.5 s, twice: once through Quirn's capture
// (AudioCapture over PortaudioInput) and once through a plain PortAudio
// stream opened with PortAudio's defaults (buffer size left to PortAudio,
// the device's default low latency, stopped at the release), the settings
// Quirn used before. It prints, for each, the press -> first-sample latency
// and the kept/held ratio: median and worst over the rounds. Two more rows
// play the start cue on each press, as the app does: before the microphone
// starts (the order the app had) and once its stream is open (the order it
// has now).
//
//   build/mic_bench [rounds]      (default 20)
//
// Targets for Quirn's capture: first samples within 50 ms (median), and at
// least 0.95 of every hold kept.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/detached_executor.h"
#include "core/sleeper.h"
#include "platform/linux/portaudio_input.h"
#include "platform/linux/portaudio_output.h"
#include "services/capture/audio_capture.h"
#include "services/sound/sound_service.h"
#include "support/pulse_server.h"

namespace {

using namespace quirn;
using SteadyClock = std::chrono::steady_clock;

struct Sample {
  double first_ms = -1;  // press -> first chunk; -1 when none came before the release
  double ratio = 0;      // kept / held
};

double seconds_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// PortaudioInput that notes when the first chunk of each stream arrives.
class TimedInput : public AudioInput {
 public:
  std::expected<void, std::string> prepare() override { return real_.prepare(); }
  std::optional<InputDevice> default_input_device() override { return real_.default_input_device(); }
  std::expected<std::vector<InputDevice>, std::string> input_devices() override { return real_.input_devices(); }
  std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                       const InputConfig& config,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) override {
    first_ = SteadyClock::time_point{};
    seen_ = false;
    return real_.open_stream(
        device, config,
        [this, on_data](const InputChunk& chunk) {
          if (!seen_.exchange(true)) first_ = SteadyClock::now();
          on_data(chunk);
        },
        std::move(on_error));
  }
  std::optional<SteadyClock::time_point> first_chunk() const {
    if (!seen_) return std::nullopt;
    return first_;
  }

 private:
  PortaudioInput real_;
  std::atomic<bool> seen_{false};
  SteadyClock::time_point first_;
};

// Whether the press plays the start cue, and when: the cue opens an output
// stream of its own, under the same PortAudio lock as the microphone's.
enum class Cue { None, BeforeTheMicrophone, OnceTheMicrophoneIsOpen };

Sample hold_with_quirn(const std::shared_ptr<TimedInput>& input, SoundService& sound, Cue cue, double seconds) {
  AudioCapture capture(input);
  auto pressed = SteadyClock::now();
  if (cue == Cue::BeforeTheMicrophone) sound.play_start();
  std::function<void()> once_open;
  if (cue == Cue::OnceTheMicrophoneIsOpen) once_open = [&sound] { sound.play_start(); };
  if (!capture.start_recording(std::move(once_open))) return {};
  std::this_thread::sleep_until(pressed + std::chrono::duration<double>(seconds));
  auto released = SteadyClock::now();
  auto samples = capture.stop_recording();
  Sample result;
  if (auto first = input->first_chunk(); first && *first <= released)
    result.first_ms = 1000 * seconds_between(pressed, *first);
  if (samples) result.ratio = static_cast<double>(samples->size()) / 16000.0 / seconds_between(pressed, released);
  return result;
}

struct PlainCounts {
  std::atomic<long> frames{0};
  std::atomic<bool> seen{false};
  SteadyClock::time_point first;
};

int count_frames(const void*, void*, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                 void* user) {
  auto* counts = static_cast<PlainCounts*>(user);
  if (!counts->seen.exchange(true)) counts->first = SteadyClock::now();
  counts->frames += static_cast<long>(frames);
  return paContinue;
}

// The stream as PortAudio opens it by default, timed the same way: the press
// opens and starts it, the release stops it. PortAudio is initialised
// already, as Quirn's capture has it ready before the first press.
Sample hold_with_plain_portaudio(double seconds) {
  Sample result;
  PaDeviceIndex device = Pa_GetDefaultInputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info) return result;
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = std::min(info->maxInputChannels, 2);
  params.sampleFormat = paFloat32;
  params.suggestedLatency = info->defaultLowInputLatency;
  PlainCounts counts;
  PaStream* stream = nullptr;
  auto pressed = SteadyClock::now();
  if (Pa_OpenStream(&stream, &params, nullptr, info->defaultSampleRate, paFramesPerBufferUnspecified, paNoFlag,
                    count_frames, &counts) == paNoError &&
      Pa_StartStream(stream) == paNoError) {
    std::this_thread::sleep_until(pressed + std::chrono::duration<double>(seconds));
    auto released = SteadyClock::now();
    Pa_StopStream(stream);
    if (counts.seen && counts.first <= released) result.first_ms = 1000 * seconds_between(pressed, counts.first);
    result.ratio = static_cast<double>(counts.frames) / info->defaultSampleRate / seconds_between(pressed, released);
  }
  if (stream) Pa_CloseStream(stream);
  return result;
}

void report(const char* name, std::vector<Sample> samples) {
  std::vector<double> first, ratio;
  int never = 0;
  for (const auto& s : samples) {
    if (s.first_ms < 0)
      ++never;
    else
      first.push_back(s.first_ms);
    ratio.push_back(s.ratio);
  }
  std::sort(first.begin(), first.end());
  std::sort(ratio.begin(), ratio.end());
  std::printf("%-28s first sample: median %7.1f ms, worst %7.1f ms (%d holds with none before the release)\n", name,
              first.empty() ? -1.0 : first[first.size() / 2], first.empty() ? -1.0 : first.back(), never);
  std::printf("%-28s kept/held:    median %7.3f,    worst %7.3f\n", name, ratio[ratio.size() / 2], ratio.front());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string why_not;
  auto pulse = quirn::testing::PulseServer::start(why_not);
  if (!pulse) {
    std::fprintf(stderr, "mic_bench: %s\n", why_not.c_str());
    return 1;
  }
  if (!pulse->play_noise()) {
    std::fprintf(stderr, "mic_bench: the noise does not play\n");
    return 1;
  }
  auto input = std::make_shared<TimedInput>();
  if (!input->prepare() || Pa_Initialize() != paNoError) {
    std::fprintf(stderr, "mic_bench: PortAudio does not start\n");
    return 1;
  }
  // The start cue as the app plays it: into the null sink, which the
  // microphone hears too.
  SoundService sound(std::make_shared<PortAudioOutput>(), ThreadSleeper::instance(),
                     DetachedThreadExecutor::instance());
  std::vector<Sample> quirn_samples, cue_first_samples, mic_first_samples, plain_samples;
  for (int round = 0; round < rounds; ++round) {
    double seconds = 0.3 + 1.2 * (round % 5) / 4.0;  // 0.3, 0.6, 0.9, 1.2, 1.5 s
    quirn_samples.push_back(hold_with_quirn(input, sound, Cue::None, seconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cue_first_samples.push_back(hold_with_quirn(input, sound, Cue::BeforeTheMicrophone, seconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mic_first_samples.push_back(hold_with_quirn(input, sound, Cue::OnceTheMicrophoneIsOpen, seconds));
    plain_samples.push_back(hold_with_plain_portaudio(seconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  Pa_Terminate();
  std::printf("%d holds of 0.3 to 1.5 s through PulseAudio's ALSA plugin\n", rounds);
  report("Quirn's capture", std::move(quirn_samples));
  report("  cue, then microphone", std::move(cue_first_samples));
  report("  microphone, then cue", std::move(mic_first_samples));
  report("PortAudio's default stream", std::move(plain_samples));
  return 0;
}
