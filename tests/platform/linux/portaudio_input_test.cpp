// The real PortAudio input. What it can show depends on the machine: with a
// sound server (or an ALSA card) it records from the default input device,
// otherwise only the enumeration is checked.
#include "platform/linux/portaudio_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/linux/portaudio_stream_end.h"
#include "services/capture/audio_capture.h"
#include "support/patience.h"
#include "support/pulse_server.h"

namespace quirn {
namespace {

// Passes everything to PortaudioInput, counts the chunks that arrive and
// notes when the latest stream's start() returned: from then on the device
// captures.
class WatchedInput : public AudioInput {
 public:
  std::expected<void, std::string> prepare() override { return real_.prepare(); }
  std::optional<InputDevice> default_input_device() override { return real_.default_input_device(); }
  std::expected<std::vector<InputDevice>, std::string> input_devices() override { return real_.input_devices(); }
  std::expected<std::unique_ptr<InputStream>, std::string> open_stream(const InputDevice& device,
                                                                       const InputConfig& config,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) override {
    auto stream = real_.open_stream(
        device, config,
        [this, on_data](const InputChunk& chunk) {
          on_data(chunk);
          std::lock_guard lock(mutex_);
          ++chunks_;
          arrived_.notify_all();
        },
        std::move(on_error));
    if (!stream) return std::unexpected(stream.error());
    return std::make_unique<Timed>(std::move(*stream), *this);
  }
  bool wait_for_chunks(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return chunks_ >= count; });
  }
  std::optional<std::chrono::steady_clock::time_point> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  class Timed : public InputStream {
   public:
    Timed(std::unique_ptr<InputStream> real, WatchedInput& owner) : real_(std::move(real)), owner_(owner) {}
    std::expected<void, std::string> start() override {
      auto started = real_->start();
      std::lock_guard lock(owner_.mutex_);
      owner_.started_ = std::chrono::steady_clock::now();
      return started;
    }
    void stop() override { real_->stop(); }

   private:
    std::unique_ptr<InputStream> real_;
    WatchedInput& owner_;
  };

  PortaudioInput real_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int chunks_ = 0;                                                // guarded by mutex_
  std::optional<std::chrono::steady_clock::time_point> started_;  // guarded by mutex_
};

double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float x : samples) sum += static_cast<double>(x) * x;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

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
  auto input = std::make_shared<WatchedInput>();
  if (!input->default_input_device()) GTEST_SKIP() << "no input device on this machine (no sound server or card)";
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  EXPECT_TRUE(input->wait_for_chunks(1));
  auto samples = capture.stop_recording();
  ASSERT_TRUE(samples) << samples.error().display();
  EXPECT_GT(samples->size(), 0u);
}

// A person presses, speaks at once and lets go: the recording holds the
// whole time the device captured, from the stream's start to the release,
// through PulseAudio's ALSA plugin (the "default" device) and through its
// own ALSA device ("pulse"). The null sink's monitor hears white noise all
// the time, so what was kept is audio, not silence standing in for it. How
// soon after the press the stream starts is the machine's speed, which
// bench/mic_bench measures; here a busy machine only makes the holds shorter.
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
  auto input = std::make_shared<WatchedInput>();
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
    auto started = input->started();
    ASSERT_TRUE(started);
    if (*started >= released) continue;  // the stream started after the release: nothing to keep

    double held = std::chrono::duration<double>(released - *started).count();
    double kept = static_cast<double>(samples->size()) / 16000.0;
    EXPECT_GE(kept, 0.9 * held) << "kept " << kept << " s; the stream started "
                                << std::chrono::duration<double>(*started - pressed).count() << " s after the press";
    EXPECT_GT(rms(*samples), 0.1) << "the noise did not come through";
  }
}

// Stops `capture` on a thread of its own and waits for it with a generous
// deadline: the samples, or none when the stop is still waiting.
std::optional<std::expected<std::vector<float>, AudioError>> stop_within_30s(AudioCapture& capture, double& seconds) {
  auto released = std::chrono::steady_clock::now();
  auto stopped = std::async(std::launch::async, [&capture] { return capture.stop_recording(); });
  if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Left behind, the stop would use `capture` after the test: wait for it.
    stopped.wait();
    return std::nullopt;
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
  return stopped.get();
}

// A microphone that delivers nothing, from the start (the default source a
// pipe nobody writes to) or from the middle of a hold (its sink suspended):
// the stop comes back with what was heard, and the next recording on a
// working source keeps its whole hold.
TEST(PortaudioInput, ASourceThatDeliversNothingDoesNotHoldTheStop) {
  std::string why_not;
  auto pulse = testing::PulseServer::start(why_not);
  if (!pulse) GTEST_SKIP() << why_not;
  ASSERT_TRUE(pulse->play_noise());
  ASSERT_TRUE(pulse->add_silent_source("silent"));
  auto input = std::make_shared<PortaudioInput>();
  ASSERT_TRUE(input->prepare());

  struct Hold {
    const char* name;
    const char* source;
    bool suspend_midway;
  };
  const Hold holds[] = {
      {"silent from the start", "silent", false},
      {"working", testing::PulseServer::MONITOR, false},
      {"silent from the middle", testing::PulseServer::MONITOR, true},
      {"working again", testing::PulseServer::MONITOR, false},
  };
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.name);
    ASSERT_TRUE(pulse->set_default_source(hold.source));
    AudioCapture capture(input);
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(capture.start_recording());
    double heard = 1.2;  // seconds the source delivered
    std::this_thread::sleep_until(pressed + std::chrono::milliseconds(600));
    if (hold.suspend_midway) {
      ASSERT_TRUE(pulse->suspend_sink(true));
      auto suspended = std::chrono::steady_clock::now();
      heard = std::chrono::duration<double>(suspended - pressed).count();
      std::this_thread::sleep_until(suspended + std::chrono::milliseconds(600));
    } else {
      std::this_thread::sleep_until(pressed + std::chrono::milliseconds(1200));
    }
    double took = 0;
    auto samples = stop_within_30s(capture, took);
    ASSERT_TRUE(samples) << "the stop waited on the device";
    std::cout << hold.name << ": the stop took " << took << " s\n";
    ASSERT_TRUE(*samples) << samples->error().display();
    double kept = static_cast<double>((*samples)->size()) / 16000.0;
    if (hold.source == std::string("silent")) {
      EXPECT_EQ(kept, 0.0);
    } else {
      // What the source delivered, and nothing made up after it went silent.
      EXPECT_GE(kept, heard / 2);
      EXPECT_LE(kept, heard + 0.3);
      EXPECT_GT(rms(**samples), 0.1) << "the noise did not come through";
    }
    if (hold.suspend_midway) ASSERT_TRUE(pulse->suspend_sink(false));
  }
}

// What a recording can leave behind: this process's threads and open files,
// and the sound server's clients.
struct Leftovers {
  int threads = 0;
  int files = 0;
  int clients = 0;

  static Leftovers now(testing::PulseServer& pulse) {
    auto count = [](const char* dir) {
      int n = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
      return n;
    };
    return {count("/proc/self/task"), count("/proc/self/fd"), pulse.client_count()};
  }
  // At most `other` and what one stream still ending keeps: its callback
  // thread, the sound server's thread and the ending's own, its files and
  // its connection.
  bool within_one_stream_of(const Leftovers& other) const {
    return threads <= other.threads + 3 && files <= other.files + 7 && clients <= other.clients + 1;
  }
};

std::ostream& operator<<(std::ostream& os, const Leftovers& l) {
  return os << l.threads << " threads, " << l.files << " files, " << l.clients << " sound server clients";
}

// A microphone that delivers nothing, held again and again (a hundred short holds):
// each hold comes back with nothing and the next one records again, what they
// leave behind stays within one stream's worth, and once a working source is
// the default the next hold records it.
TEST(PortaudioInput, SilentHoldsAgainAndAgainLeaveNothingBehind) {
  std::string why_not;
  auto pulse = testing::PulseServer::start(why_not);
  if (!pulse) GTEST_SKIP() << why_not;
  ASSERT_TRUE(pulse->play_noise());
  ASSERT_TRUE(pulse->add_silent_source("silent"));
  ASSERT_TRUE(pulse->set_default_source("silent"));
  auto input = std::make_shared<PortaudioInput>();
  ASSERT_TRUE(input->prepare());
  AudioCapture capture(input);
  auto hold = [&](std::chrono::milliseconds held) {
    auto started = capture.start_recording();
    if (!started) return std::expected<std::vector<float>, AudioError>(std::unexpected(started.error()));
    std::this_thread::sleep_for(held);
    return capture.stop_recording();
  };

  const auto before = Leftovers::now(*pulse);
  for (int i = 1; i <= 100; ++i) {
    SCOPED_TRACE("hold " + std::to_string(i));
    // A press while the last silent stream is still ending is refused (a busy
    // machine may take longer than the bound to end it): each hold starts once
    // it has ended, which it must.
    const auto ended_by = std::chrono::steady_clock::now() + testing::PATIENCE;
    while (streams_still_ending() > 0 && std::chrono::steady_clock::now() < ended_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(streams_still_ending(), 0) << "the last silent stream never ended";
    auto samples = hold(std::chrono::milliseconds(50));
    ASSERT_TRUE(samples) << samples.error().display();
    EXPECT_TRUE(samples->empty());
    auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
    auto after = Leftovers::now(*pulse);
    while (!after.within_one_stream_of(before) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      after = Leftovers::now(*pulse);
    }
    ASSERT_TRUE(after.within_one_stream_of(before)) << "before the holds: " << before << "; now: " << after;
  }
  std::cout << "before 100 silent holds: " << before << "; after: " << Leftovers::now(*pulse) << "\n";

  ASSERT_TRUE(pulse->set_default_source(testing::PulseServer::MONITOR));
  auto samples = hold(std::chrono::milliseconds(1200));
  ASSERT_TRUE(samples) << samples.error().display();
  EXPECT_GT(samples->size(), 16000u / 2) << "the working source was not recorded";
  EXPECT_GT(rms(*samples), 0.1) << "the noise did not come through";
}

// The sound server gone after the start: a press on a device that goes
// through it says so, in words a person can act on.
TEST(PortaudioInput, APressWhileTheSoundServerIsDownSaysSo) {
  std::string why_not;
  auto pulse = testing::PulseServer::start(why_not);
  if (!pulse) GTEST_SKIP() << why_not;
  auto input = std::make_shared<PortaudioInput>();
  ASSERT_TRUE(input->prepare());
  auto devices = input->input_devices();
  ASSERT_TRUE(devices) << devices.error();
  if (std::none_of(devices->begin(), devices->end(), [](const InputDevice& d) { return d.name == "pulse"; }))
    GTEST_SKIP() << "PortAudio lists no \"pulse\" device (ALSA's PulseAudio plugin is not installed)";
  pulse->stop_server();

  for (std::optional<std::string> device : {std::optional<std::string>(), std::optional<std::string>("pulse")}) {
    SCOPED_TRACE(device.value_or("default"));
    AudioCapture capture(input);
    capture.set_device_name(device);
    ASSERT_TRUE(capture.start_recording());
    auto samples = capture.stop_recording();
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error().display(),
              "Failed to build input stream: the sound server (PulseAudio or PipeWire) is not running; start it, or "
              "choose another input device");
  }
}

TEST(PortaudioInput, UnknownDeviceNameIsNotFound) {
  AudioCapture capture(std::make_shared<PortaudioInput>());
  capture.set_device_name("hw:99,0 no such device");
  EXPECT_EQ(capture.start_recording().error().display(), "Device not found: hw:99,0 no such device");
}

}  // namespace
}  // namespace quirn
