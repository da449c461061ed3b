/*
 * Drives AudioCapture against a fake audio system to pin down device choice, sample conversion,
 * error reporting and the life of a recording. The fake holds the devices and failures a test sets
 * up, and logs the calls made to it. A start reports errors in choosing a device at once, while
 * opening and running the stream happens on a recording thread whose outcome is returned by the
 * stop. Tests that push chunks by hand therefore wait for the running stream first.
 */
#include "services/capture/audio_capture.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_audio_input.h"

namespace quirn {
namespace {

using Device = FakeAudioInput::Device;
// Log target the captured messages are filtered by; it is compared as exact text.
constexpr const char* TARGET = "quirn_lib::services::audio_capture";

// Builds a fake device whose configuration can be read. A name of nullopt stands for a device
// whose name cannot be read, and the chunks are what its stream delivers by itself, without a call
// to deliver.
Device mic(std::optional<std::string> name, bool is_default = false, InputConfig config = {48000, 1, SampleFormat::F32},
           std::vector<FakeAudioInput::Samples> chunks = {}) {
  return Device{std::move(name), is_default, config, std::move(chunks)};
}

}  // namespace

// gtest finds PrintTo through the namespace of the argument's type, and that lookup does not see
// into an unnamed namespace. This is why the unnamed namespace is closed before this function and
// opened again after it.
void PrintTo(const AudioDevice& d, std::ostream* os) { *os << Json(d).dump(); }

namespace {

class AudioCaptureTest : public ::testing::Test {
 protected:
  // Shared with the captures under test. Table tests replace it for each case, before creating
  // that case's capture, so that calls and failures do not carry over.
  std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
  log::LogCapture logs;
};

// The default is recognised by comparing names, so two devices called "USB Mic" are both marked
// although one of them is the default. A device without a readable name is left out of the list.
TEST_F(AudioCaptureTest, ListsNamedInputDevicesAndMarksThoseNamedLikeTheDefault) {
  input->devices = {mic("Built-in"), mic(std::nullopt), mic("USB Mic", true), mic("USB Mic")};
  AudioCapture capture(input);
  auto devices = capture.list_devices();
  ASSERT_TRUE(devices) << devices.error().display();
  EXPECT_EQ(*devices, (std::vector<AudioDevice>{{"Built-in", false}, {"USB Mic", true}, {"USB Mic", true}}));
  EXPECT_EQ(
      Json(*devices).dump(),
      R"([{"name":"Built-in","is_default":false},{"name":"USB Mic","is_default":true},{"name":"USB Mic","is_default":true}])");
}

TEST_F(AudioCaptureTest, ListMarksNothingWithoutAReadableDefaultName) {
  input->devices = {mic("A"), mic("B")};  // no default device
  EXPECT_EQ(*AudioCapture(input).list_devices(), (std::vector<AudioDevice>{{"A", false}, {"B", false}}));
  // A default device exists here, but without a name there is nothing to compare with, and it is
  // missing from the list as well.
  input->devices = {mic("A"), mic(std::nullopt, true)};  // the default's name cannot be read
  EXPECT_EQ(*AudioCapture(input).list_devices(), (std::vector<AudioDevice>{{"A", false}}));
}

TEST_F(AudioCaptureTest, ListReportsAFailedEnumeration) {
  input->fail_enumeration = "no sound server";
  auto devices = AudioCapture(input).list_devices();
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().display(), "Failed to get default input config: no sound server");
}

// At 48 kHz every third input sample is kept: 1000 / 3 rounds down to 333 samples, and output 100
// is input 300 itself, with no interpolation. The stop follows the start without a wait, so it
// must not overtake the device's own chunk.
TEST_F(AudioCaptureTest, RecordsTheDefaultDeviceAndReturns16kHzSamples) {
  std::vector<float> chunk(1000);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<float>(i) / 1000.0f;
  input->devices = {mic("Other"), mic("Mic", true, {48000, 1, SampleFormat::F32}, {chunk})};
  AudioCapture capture(input);

  ASSERT_TRUE(capture.start_recording());
  EXPECT_TRUE(capture.is_recording());
  auto samples = capture.stop_recording();
  ASSERT_TRUE(samples) << samples.error().display();
  ASSERT_EQ(samples->size(), 333u);
  EXPECT_EQ((*samples)[0], chunk[0]);
  EXPECT_EQ((*samples)[100], chunk[300]);
  EXPECT_FALSE(capture.is_recording());

  // The whole list is compared, so an extra, missing or reordered message fails the test.
  EXPECT_EQ(logs.messages(TARGET), (std::vector<std::string>{
                                       "Starting recording on device: Mic",
                                       "Device config: 48000 Hz, 1 channels, F32",
                                       "Recording started successfully",
                                       "Stopping recording",
                                       "Captured 1000 samples at 48000 Hz",
                                       "Resampled to 333 samples at 16kHz",
                                   }));
  // With no device selected the input is asked for its default and the device list is not read.
  // ready_to_open comes before the open, and the stream is stopped before it is closed.
  EXPECT_EQ(input->calls(), (std::vector<std::string>{"default_input_device", "ready_to_open",
                                                      "open_stream Mic 48000 1 F32", "start", "stop", "close"}));
}

TEST_F(AudioCaptureTest, ConvertsAndDownmixesIntegerDevicesAndKeeps16kHzAsCaptured) {
  struct Case {
    InputConfig config;
    FakeAudioInput::Samples chunk;
    std::vector<float> expected;
  };
  // The stereo case has an odd sample at the end: the pairs give -1 and (0.5 + 0) / 2 = 0.25, and
  // the lone 32767 is still divided by two channels, giving about 0.49998. The last case has one
  // sample at 8 kHz, which becomes two equal ones because the last input sample is held.
  const Case cases[] = {
      {{16000, 2, SampleFormat::I16},
       std::vector<int16_t>{-32768, -32768, 16384, 0, 32767},
       {-1.0f, 0.25f, 0.4999847412109375f}},
      {{16000, 1, SampleFormat::U16}, std::vector<uint16_t>{0, 32768, 65535}, {-1.0f, 0.0f, 0.999969482421875f}},
      {{8000, 1, SampleFormat::F32}, std::vector<float>{0.5f}, {0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    input->devices = {mic("Mic", true, c.config, {c.chunk})};
    AudioCapture capture(input);
    // The first two cases both end with 3 samples and so log the same message. Without the clear,
    // the first one's message would satisfy the check for the second.
    logs.clear();
    ASSERT_TRUE(capture.start_recording());
    auto samples = capture.stop_recording();
    ASSERT_TRUE(samples) << samples.error().display();
    EXPECT_EQ(*samples, c.expected) << sample_format_name(c.config.format);
    EXPECT_TRUE(logs.contains(fmt::format("Resampled to {} samples at 16kHz", c.expected.size())));
  }
}

// These errors come from start_recording itself, before any stream is opened, so the capture stays
// idle and a later stop has nothing to return.
TEST_F(AudioCaptureTest, DeviceChoiceErrorsLeaveTheCaptureIdle) {
  struct Case {
    std::vector<Device> devices;
    std::optional<std::string> selected;
    std::optional<std::string> fail_enumeration;
    std::string error;
    // Has a default so that the other rows can leave it out.
    std::optional<std::string> not_ready = std::nullopt;
  };
  // Names must match exactly, in case and in spaces. "Unknown" is no way to select a nameless
  // device, even though such a device is logged under that word. A failure to list the devices is
  // reported as such and not as a device that was not found.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, "No input device available"},
      {{mic("Mic")}, std::nullopt, std::nullopt, "No input device available"},
      {{mic("Mic", true)}, "mic", std::nullopt, "Device not found: mic"},
      {{mic("Mic", true)}, " Mic", std::nullopt, "Device not found:  Mic"},
      {{mic("Mic", true)}, "", std::nullopt, "Device not found: "},
      {{mic(std::nullopt, true)}, "Unknown", std::nullopt, "Device not found: Unknown"},
      {{mic("Mic", true)}, "Mic", "bus error", "Failed to get default input config: bus error"},
      {{Device{"Mic", true, std::unexpected(std::string("device busy")), {}}},
       std::nullopt,
       std::nullopt,
       "Failed to get default input config: device busy"},
      // The audio system still ends the last stream: no other opens beside it.
      {{mic("Mic", true)}, std::nullopt, std::nullopt, "Failed to build input stream: still ending", "still ending"},
  };
  for (const auto& c : cases) {
    input = std::make_shared<FakeAudioInput>(c.devices);
    input->fail_enumeration = c.fail_enumeration;
    input->not_ready = c.not_ready;
    AudioCapture capture(input);
    // nullopt means no selection, which leads to the default device.
    capture.set_device_name(c.selected);
    auto started = capture.start_recording();
    ASSERT_FALSE(started) << c.error;
    EXPECT_EQ(started.error().display(), c.error);
    EXPECT_FALSE(capture.is_recording());
    EXPECT_EQ(input->open_streams(), 0);
    EXPECT_EQ(capture.stop_recording().error().display(), "Recording not started");
  }
}

TEST_F(AudioCaptureTest, SelectedDeviceIsTakenByExactNameWithoutFallback) {
  input->devices = {mic("Default", true), mic(std::nullopt), mic("USB Mic", false, {44100, 2, SampleFormat::I16})};
  AudioCapture capture(input);
  capture.set_device_name("USB Mic");
  ASSERT_TRUE(capture.start_recording());
  ASSERT_TRUE(capture.stop_recording());
  EXPECT_TRUE(logs.contains("Starting recording on device: USB Mic"));
  EXPECT_TRUE(logs.contains("Device config: 44100 Hz, 2 channels, I16"));
  // A selected device is looked up in the device list, not through the default device. Entry 2 is
  // the open, so one more call lies between the two.
  EXPECT_EQ(input->calls()[0], "input_devices");
  EXPECT_EQ(input->calls()[2], "open_stream USB Mic 44100 2 I16");
}

// A missing name does not prevent recording from the default device; "Unknown" appears in the log
// in its place.
TEST_F(AudioCaptureTest, DefaultDeviceWithoutAReadableNameRecordsAsUnknown) {
  input->devices = {mic(std::nullopt, true, {16000, 1, SampleFormat::F32}, {std::vector<float>{0.5f}})};
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  EXPECT_EQ(*capture.stop_recording(), std::vector<float>{0.5f});
  EXPECT_TRUE(logs.contains("Starting recording on device: Unknown"));
}

// Start succeeds in all these cases because the stream is opened later, on the recording thread.
// The error is kept until the stop and handed out once: a second stop finds the capture idle. An
// exception thrown while opening also ends as an error value and does not escape the thread.
TEST_F(AudioCaptureTest, StreamErrorsAreTheResultOfTheStop) {
  struct Case {
    SampleFormat format;
    std::optional<std::string> fail_open;
    std::optional<std::string> fail_start;
    bool throw_on_open;
    std::string error;
  };
  const Case cases[] = {
      {SampleFormat::I32, {}, {}, false, "Failed to build input stream: Unsupported sample format: I32"},
      {SampleFormat::U8, {}, {}, false, "Failed to build input stream: Unsupported sample format: U8"},
      {SampleFormat::F64, {}, {}, false, "Failed to build input stream: Unsupported sample format: F64"},
      {SampleFormat::F32, "device unplugged", {}, false, "Failed to build input stream: device unplugged"},
      {SampleFormat::F32, {}, "device busy", false, "Failed to start stream: device busy"},
      {SampleFormat::F32, {}, {}, true, "Recording thread error: Thread panicked"},
  };
  for (const auto& c : cases) {
    input = std::make_shared<FakeAudioInput>(std::vector<Device>{mic("Mic", true, {48000, 1, c.format})});
    input->fail_open = c.fail_open;
    input->fail_start = c.fail_start;
    input->throw_on_open = c.throw_on_open;
    // Created after the failures are set, since the recording thread may open the stream as soon
    // as the recording starts.
    AudioCapture capture(input);
    ASSERT_TRUE(capture.start_recording()) << c.error;
    EXPECT_TRUE(capture.is_recording());
    // The failed recording stays "recording" until stopped; starting again changes nothing.
    ASSERT_TRUE(capture.start_recording());
    auto stopped = capture.stop_recording();
    ASSERT_FALSE(stopped) << c.error;
    EXPECT_EQ(stopped.error().display(), c.error);
    EXPECT_FALSE(capture.is_recording());
    EXPECT_EQ(input->open_streams(), 0);
    EXPECT_EQ(capture.stop_recording().error().display(), "Recording not started");
  }
}

// Unlike a failed open or start, an error from a stream that already runs does not become the
// result of the stop. The chunk delivered after it is still recorded behind the device's own 0.25.
TEST_F(AudioCaptureTest, StreamErrorsWhileRunningAreLoggedAndCaptureGoesOn) {
  input->devices = {mic("Mic", true, {16000, 1, SampleFormat::F32}, {std::vector<float>{0.25f}})};
  input->stream_error = "device disconnected";
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  // deliver needs a running stream, and a successful start_recording does not yet mean that one is
  // open.
  ASSERT_TRUE(input->wait_for_running_stream());
  ASSERT_TRUE(input->deliver(std::vector<float>{0.5f}));
  auto samples = capture.stop_recording();
  ASSERT_TRUE(samples);
  EXPECT_EQ(*samples, (std::vector<float>{0.25f, 0.5f}));
  auto records = logs.records();
  // Level, target and text must all match within one record; a warning with the same words would
  // not count.
  auto error = std::find_if(records.begin(), records.end(), [](const log::Record& r) {
    return r.level == log::Level::Error && r.target == TARGET && r.message == "Audio stream error: device disconnected";
  });
  EXPECT_NE(error, records.end());
}

TEST_F(AudioCaptureTest, SecondStartWhileRecordingChangesNothing) {
  input->devices = {mic("Mic", true)};
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  // Without this wait, calls of the first recording could still be logged after the snapshot below
  // and look like the work of the second start.
  ASSERT_TRUE(input->wait_for_running_stream());
  auto calls = input->calls();
  ASSERT_TRUE(capture.start_recording());
  EXPECT_EQ(input->calls(), calls);
  EXPECT_EQ(input->open_streams(), 1);
  ASSERT_TRUE(capture.stop_recording());
}

TEST_F(AudioCaptureTest, LevelFollowsTheLatestChunkAndIsZeroAfterStop) {
  input->devices = {mic("Mic", true, {16000, 2, SampleFormat::F32})};
  AudioCapture capture(input);
  EXPECT_EQ(capture.get_audio_level(), 0.0f);
  ASSERT_TRUE(capture.start_recording());
  ASSERT_TRUE(input->wait_for_running_stream());
  ASSERT_TRUE(input->deliver(std::vector<float>{0.6f, 0.6f, 0.8f, 0.8f}));  // mono [0.6, 0.8]
  // The RMS of [0.6, 0.8] is sqrt((0.36 + 0.64) / 2), about 0.7071. The tolerance covers float
  // rounding.
  EXPECT_NEAR(capture.get_audio_level(), std::sqrt(0.5), 1e-6);
  ASSERT_TRUE(input->deliver(std::vector<float>{}));  // an empty chunk leaves it
  EXPECT_NEAR(capture.get_audio_level(), std::sqrt(0.5), 1e-6);
  ASSERT_TRUE(capture.stop_recording());
  EXPECT_EQ(capture.get_audio_level(), 0.0f);
  EXPECT_FALSE(input->deliver(std::vector<float>{1.0f, 1.0f}));  // the stream is gone
  EXPECT_EQ(capture.get_audio_level(), 0.0f);
}

// The device name is read when a recording starts. Setting it in between affects the next start
// and leaves the running stream alone, so 0.1 and 0.2 both come from A.
TEST_F(AudioCaptureTest, EachRecordingStartsEmptyAndUsesTheDeviceSelectedBeforeIt) {
  input->devices = {mic("A", true, {16000, 1, SampleFormat::F32}), mic("B", false, {16000, 1, SampleFormat::F32})};
  AudioCapture capture(input);
  ASSERT_TRUE(capture.start_recording());
  ASSERT_TRUE(input->wait_for_running_stream());
  input->deliver(std::vector<float>{0.1f});
  capture.set_device_name("B");  // does not move the running capture
  input->deliver(std::vector<float>{0.2f});
  EXPECT_EQ(*capture.stop_recording(), (std::vector<float>{0.1f, 0.2f}));

  ASSERT_TRUE(capture.start_recording());
  ASSERT_TRUE(input->wait_for_running_stream());
  input->deliver(std::vector<float>{0.3f});
  // Just 0.3: the samples of the first recording are not carried into the second.
  EXPECT_EQ(*capture.stop_recording(), (std::vector<float>{0.3f}));
  auto calls = input->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open_stream A 16000 1 F32"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open_stream B 16000 1 F32"), 1);
}

// What follows the microphone (the start cue) is told once, after the
// stream's start, whatever became of it; a start refused at once tells nothing.
TEST_F(AudioCaptureTest, OnceOpenFollowsTheStreamsStartOnce) {
  // The callback notes the input's calls at the moment it runs, which shows how far the stream had
  // got. After a refused or throwing open the list ends at open_stream, since no start was tried;
  // after a refused start it still contains the attempt.
  struct Case {
    const char* name;
    std::function<void(FakeAudioInput&)> arrange;
    std::vector<std::string> calls_before;  // what the input had done when told
  };
  const Case cases[] = {
      {"started",
       [](FakeAudioInput&) {},
       {"default_input_device", "ready_to_open", "open_stream Mic 48000 1 F32", "start"}},
      {"start refused",
       [](FakeAudioInput& in) { in.fail_start = "device busy"; },
       {"default_input_device", "ready_to_open", "open_stream Mic 48000 1 F32", "start"}},
      {"open refused",
       [](FakeAudioInput& in) { in.fail_open = "unplugged"; },
       {"default_input_device", "ready_to_open", "open_stream Mic 48000 1 F32"}},
      {"open threw",
       [](FakeAudioInput& in) { in.throw_on_open = true; },
       {"default_input_device", "ready_to_open", "open_stream Mic 48000 1 F32"}},
  };
  for (const auto& c : cases) {
    input = std::make_shared<FakeAudioInput>(std::vector<Device>{mic("Mic", true)});
    c.arrange(*input);
    AudioCapture capture(input);
    // Plain variables are enough although the callback runs on the recording thread, because they
    // are read after the stop has joined it. Reading them earlier would be a data race.
    int told = 0;
    std::vector<std::string> seen;
    ASSERT_TRUE(capture.start_recording([&] {
      seen = input->calls();
      ++told;
    })) << c.name;
    (void)capture.stop_recording();  // joins the recording thread
    EXPECT_EQ(seen, c.calls_before) << c.name;
    EXPECT_EQ(told, 1) << c.name;
  }

  input = std::make_shared<FakeAudioInput>();  // no device
  AudioCapture capture(input);
  bool called = false;
  // Without a device the start fails before a recording begins, so the callback must stay silent.
  EXPECT_FALSE(capture.start_recording([&] { called = true; }));
  EXPECT_FALSE(called);
}

TEST_F(AudioCaptureTest, DestroyingARecordingCaptureClosesTheStream) {
  input->devices = {mic("Mic", true)};
  {
    AudioCapture capture(input);
    ASSERT_TRUE(capture.start_recording());
    // Makes sure a stream was really open when the capture is destroyed; otherwise the count of 0
    // below would prove nothing.
    ASSERT_TRUE(input->wait_for_running_stream());
  }
  EXPECT_EQ(input->open_streams(), 0);
}

}  // namespace
}  // namespace quirn
