// The real PortAudio input. What it can show depends on the machine: with a
// sound server (or an ALSA card) it records from the default input device,
// otherwise only the enumeration is checked.
#include "platform/linux/portaudio_input.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "services/capture/audio_capture.h"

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

TEST(PortaudioInput, UnknownDeviceNameIsNotFound) {
  AudioCapture capture(std::make_shared<PortaudioInput>());
  capture.set_device_name("hw:99,0 no such device");
  EXPECT_EQ(capture.start_recording().error().display(), "Device not found: hw:99,0 no such device");
}

}  // namespace
}  // namespace quirn
