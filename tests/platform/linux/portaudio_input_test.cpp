// The real PortAudio input. What it can show depends on the machine: with a
// sound server (or an ALSA card) it records from the default input device,
// otherwise only the enumeration is checked.
#include "platform/linux/portaudio_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <thread>

#include "services/capture/audio_capture.h"
#include "support/pulse_server.h"

namespace quirn {
namespace {

// Passes everything to PortaudioInput and counts the chunks that arrive.
class CountingInput : public AudioInput {
 public:
  std::optional<InputDevice> default_input_device() override { return real_.default_input_device(); }
  std::expected<std::vector<InputDevice>, std::string> input_devices() override { return real_.input_devices(); }
  std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                       const InputConfig& config,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) override {
    return real_.open_stream(
        device, config,
        [this, on_data](const InputChunk& chunk) {
          on_data(chunk);
          std::lock_guard lock(mutex_);
          ++chunks_;
          arrived_.notify_all();
        },
        std::move(on_error));
  }
  bool wait_for_chunks(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return chunks_ >= count; });
  }

 private:
  PortaudioInput real_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int chunks_ = 0;  // guarded by mutex_
};

TEST(PortaudioInput, ListsInputDevicesWithAUsableDefaultConfiguration) {
  PortaudioInput input;
  auto devices = input.input_devices();
  ASSERT_TRUE(devices) << devices.error();
  for (const auto& device : *devices) {
    ASSERT_TRUE(device.default_config) << device.name.value_or("?") << ": " << device.default_config.error();
    EXPECT_GE(device.default_config->channels, 1);
    EXPECT_LE(device.default_config->channels, 2);
    EXPECT_GT(device.default_config->sample_rate, 0u);
    EXPECT_EQ(device.default_config->format, SampleFormat::F32);
  }
  auto fallback = input.default_input_device();
  if (fallback) {
    EXPECT_TRUE(fallback->is_default);
    EXPECT_TRUE(
        std::any_of(devices->begin(), devices->end(), [&](const InputDevice& d) { return d.id == fallback->id; }));
  }
}

TEST(PortaudioInput, RecordsFromTheDefaultInputDevice) {
  auto input = std::make_shared<CountingInput>();
  if (!input->default_input_device()) GTEST_SKIP() << "no input device on this machine (no sound server or card)";
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  EXPECT_TRUE(input->wait_for_chunks(1));
  auto samples = capture.stop_recording();
  ASSERT_TRUE(samples) << samples.error().display();
  EXPECT_GT(samples->size(), 0u);
}

// A person presses, speaks at once and lets go: the recording holds the
// whole time the key was down, through PulseAudio's ALSA plugin (the
// "default" device) and through its own ALSA device ("pulse"). The null
// sink's monitor hears white noise all the time, so what was kept is audio,
// not silence standing in for it.
TEST(PortaudioInput, KeepsTheWholeHoldThroughPulseAudio) {
  std::string why_not;
  auto pulse = testing::PulseServer::start(why_not);
  if (!pulse) GTEST_SKIP() << why_not;
  ASSERT_TRUE(pulse->play_noise());

  struct Hold {
    std::optional<std::string> device;  // none: the default input device
    double seconds;
  };
  const Hold holds[] = {{std::nullopt, 1.2}, {std::nullopt, 1.2}, {std::nullopt, 1.2}, {std::nullopt, 0.5},
                        {"pulse", 1.2},      {"pulse", 1.2},      {"pulse", 1.2},      {"pulse", 0.5}};
  // As in the app: the audio system is started once, ahead of the first press.
  auto input = std::make_shared<PortaudioInput>();
  ASSERT_TRUE(input->prepare());
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.device.value_or("default") + ", held " + std::to_string(hold.seconds) + " s");
    AudioCapture capture(input);
    capture.set_device_name(hold.device);
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(capture.start_recording());
    std::this_thread::sleep_until(pressed + std::chrono::duration<double>(hold.seconds));
    auto released = std::chrono::steady_clock::now();
    auto samples = capture.stop_recording();
    ASSERT_TRUE(samples) << samples.error().display();

    double held = std::chrono::duration<double>(released - pressed).count();
    double kept = static_cast<double>(samples->size()) / 16000.0;
    EXPECT_GE(kept, 0.9 * held) << "kept " << kept << " s";
    double sum = 0;
    for (float x : *samples) sum += static_cast<double>(x) * x;
    EXPECT_GT(samples->empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples->size())), 0.1)
        << "the noise did not come through";
  }
}

TEST(PortaudioInput, UnknownDeviceNameIsNotFound) {
  AudioCapture capture(std::make_shared<PortaudioInput>());
  capture.set_device_name("hw:99,0 no such device");
  EXPECT_EQ(capture.start_recording().error().display(), "Device not found: hw:99,0 no such device");
}

}  // namespace
}  // namespace quirn
