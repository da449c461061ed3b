/*
 * Runs the audio and recording commands by name through a TestApp whose microphone is a fake, and
 * checks replies, log lines and the calls that reach the device. The first fixture covers device
 * choice and plain capture, where the stream runs on a recording thread, so a test waits for it
 * before relying on its samples. The second drives the dictation controller with a manual executor
 * and timer queue: a state moves on only when the test toggles, advances time or runs the waiting
 * tasks.
 */
#include "commands/audio.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/timer_queue.h"
#include "support/manual_executor.h"
#include "support/test_app.h"

namespace quirn {
namespace {

// Log target the commands write under; the captures are filtered by it, so lines from other parts
// do not disturb the exact comparisons.
constexpr const char* TARGET = "quirn_lib::commands::audio";

class AudioCommandsTest : public ::testing::Test {
 protected:
  // The default device is deliberately second in the list, so taking the first one instead would
  // show. It alone has a scripted chunk, the two samples a capture returns.
  void SetUp() override {
    input->devices = {FakeAudioInput::Device{"Built-in", false, InputConfig{16000, 1, SampleFormat::F32}, {}},
                      FakeAudioInput::Device{"USB Mic",
                                             true,
                                             InputConfig{16000, 1, SampleFormat::F32},
                                             {std::vector<float>{0.1f, -0.25f}}}};
  }
  Reply call(const std::string& name, Json args = Json::object()) { return app.call(name, std::move(args)); }

  // app must stay first: the three pointers below are copied out of it while the fixture is being
  // constructed.
  testing::TestApp app;
  std::shared_ptr<FakeAudioInput> input = app.audio_input;
  CommandRegistry* registry = app.registry.get();
  AppState* state = app.state.get();
  log::LogCapture logs;
};

TEST_F(AudioCommandsTest, AllSixAreAsynchronous) {
  for (const char* name : {"set_audio_device", "list_audio_devices", "get_audio_level", "is_recording",
                           "start_recording", "stop_recording"})
    EXPECT_EQ(registry->kind_of(name), CommandKind::Async) << name;
}

TEST_F(AudioCommandsTest, ListAudioDevices) {
  auto reply = call("list_audio_devices");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"([{"name":"Built-in","is_default":false},{"name":"USB Mic","is_default":true}])");
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Command: list_audio_devices"});

  input->fail_enumeration = "no sound server";
  EXPECT_EQ(call("list_audio_devices").error(), "Failed to get default input config: no sound server");
}

TEST_F(AudioCommandsTest, StartIsRecordingAndStopReplyWithTheCapture) {
  EXPECT_EQ(call("is_recording")->dump(), "false");
  EXPECT_EQ(call("start_recording")->dump(), "null");
  EXPECT_EQ(call("is_recording")->dump(), "true");
  // The start replies before the stream is open. Without this wait the stop could come before the
  // scripted chunk has been heard.
  ASSERT_TRUE(input->wait_for_running_stream());
  EXPECT_EQ(call("start_recording")->dump(), "null");  // already running: nothing changes
  EXPECT_EQ(input->open_streams(), 1);
  auto samples = call("stop_recording");
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(samples->dump(), "[0.1,-0.25]");  // 32-bit floats in their shortest form
  EXPECT_EQ(call("is_recording")->dump(), "false");
  // The second start is logged although it changes nothing, while is_recording leaves no line at
  // all.
  EXPECT_EQ(logs.messages(TARGET), (std::vector<std::string>{"Command: start_recording", "Command: start_recording",
                                                             "Command: stop_recording"}));
}

TEST_F(AudioCommandsTest, StopWithoutARecordingFailsAfterItsLogLine) {
  EXPECT_EQ(call("stop_recording").error(), "Recording not started");
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Command: stop_recording"});
}

TEST_F(AudioCommandsTest, AudioLevelIsZeroWhenIdleAndTheLatestChunkWhileRecording) {
  EXPECT_EQ(call("get_audio_level")->dump(), "0.0");
  ASSERT_TRUE(call("start_recording"));
  ASSERT_TRUE(input->wait_for_running_stream());
  // Peak and root mean square of this chunk are both 0.5, so the check does not depend on which
  // one is the measure. The scripted chunk came first and must no longer count.
  input->deliver(std::vector<float>{0.5f, -0.5f});
  EXPECT_EQ(call("get_audio_level")->dump(), "0.5");
  ASSERT_TRUE(call("stop_recording"));
  EXPECT_EQ(call("get_audio_level")->dump(), "0.0");
  EXPECT_EQ(logs.messages(TARGET), (std::vector<std::string>{"Command: start_recording", "Command: stop_recording"}));
}

TEST_F(AudioCommandsTest, SetAudioDeviceSelectsByExactNameAtTheNextStart) {
  // A start_error of nullopt means that the start after the selection must succeed.
  struct Case {
    Json args;
    std::string log;
    std::optional<std::string> start_error;
  };
  // Matching is exact: "usb mic" does not find "USB Mic". An empty string is a name like any other
  // and finds nothing, while null and a missing key both select the default device. The log quotes
  // and escapes the name, so a line break in it stays on one line.
  const Case cases[] = {
      {Json{{"deviceName", "Built-in"}}, R"(Command: set_audio_device(Some("Built-in")))", std::nullopt},
      {Json{{"deviceName", "usb mic"}}, R"(Command: set_audio_device(Some("usb mic")))", "Device not found: usb mic"},
      {Json{{"deviceName", ""}}, R"(Command: set_audio_device(Some("")))", "Device not found: "},
      {Json{{"deviceName", "Say \"hi\"\n"}}, R"(Command: set_audio_device(Some("Say \"hi\"\n")))",
       "Device not found: Say \"hi\"\n"},
      {Json{{"deviceName", nullptr}}, "Command: set_audio_device(None)", std::nullopt},
      {Json::object(), "Command: set_audio_device(None)", std::nullopt},
  };
  for (const auto& c : cases) {
    logs.clear();
    // Selecting replies null even for a name that does not exist; the error comes from the start
    // that follows.
    EXPECT_EQ(call("set_audio_device", c.args)->dump(), "null");
    EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{c.log});
    auto started = call("start_recording");
    if (c.start_error) {
      EXPECT_EQ(started.error(), *c.start_error);
      EXPECT_EQ(call("is_recording")->dump(), "false");
    } else {
      ASSERT_TRUE(started) << started.error();
      ASSERT_TRUE(call("stop_recording"));
    }
  }
  auto calls = input->calls();
  // Three of the six cases open a stream: "Built-in" once by name, and the default USB Mic twice,
  // for null and for the missing key.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open_stream Built-in 16000 1 F32"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open_stream USB Mic 16000 1 F32"), 2);
}

TEST_F(AudioCommandsTest, SetAudioDeviceWithAWrongTypeIsRejectedWithoutALogLine) {
  auto reply = call("set_audio_device", Json{{"deviceName", 5}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "invalid args `deviceName` for command `set_audio_device`: invalid type: integer `5`, expected a string");
  // Arguments are converted before the command logs or changes anything, so a wrong type leaves
  // neither a line nor a selected device.
  EXPECT_TRUE(logs.messages(TARGET).empty());
  EXPECT_FALSE(state->audio.lock()->device_name().has_value());
}

TEST_F(AudioCommandsTest, StreamFailureIsTheStopReply) {
  input->fail_start = "device busy";
  // The start still succeeds, because the stream is started on the recording thread. Its error is
  // kept for the stop, which also ends the recording.
  EXPECT_EQ(call("start_recording")->dump(), "null");
  EXPECT_EQ(call("stop_recording").error(), "Failed to start stream: device busy");
  EXPECT_EQ(call("is_recording")->dump(), "false");
}

TEST_F(AudioCommandsTest, StartAndStopPlayTheirCuesWhateverTheCapture) {
  // With no device the start itself fails, unlike a stream failure. The cues are queued rather
  // than played here, so the pending count grows by one for each command, failed or not.
  input->devices.clear();
  EXPECT_EQ(call("start_recording").error(), "No input device available");
  EXPECT_EQ(app.cue_threads.pending(), 1u);
  EXPECT_FALSE(call("stop_recording"));  // nothing was recording
  EXPECT_EQ(app.cue_threads.pending(), 2u);
}

// get_recording_state, toggle_recording and configure_recording over the real
// controller; its tasks and timers wait until the test runs them.
class RecordingCommandsTest : public ::testing::Test {
 protected:
  // The microphone has no scripted chunks, so a dictation hears nothing. One manual executor fills
  // all three task roles, and a single run_all therefore drains whatever any of them was given.
  void SetUp() override {
    app.audio_input->devices = {FakeAudioInput::Device{"Mic", true, InputConfig{16000, 1, SampleFormat::F32}, {}}};
    app.state->recording->init({*app.shell, tasks, tasks, tasks, timers});
  }
  std::string state() { return app.call("get_recording_state")->get<std::string>(); }
  // The states of all events so far, in order. It expects a "state" string in each payload; an
  // event without one would make the conversion throw.
  std::vector<std::string> event_states() {
    std::vector<std::string> states;
    for (const auto& [name, payload] : app.shell->events()) states.push_back(payload["state"].get<std::string>());
    return states;
  }

  // timers is built from tasks and the app's clock, so it has to be declared after both.
  testing::TestApp app;
  testing::ManualExecutor tasks;
  ManualTimerQueue timers{tasks, &app.clock};
  log::LogCapture logs;
};

TEST_F(RecordingCommandsTest, AllThreeAreAsynchronous) {
  for (const char* name : {"get_recording_state", "toggle_recording", "configure_recording"})
    EXPECT_EQ(app.registry->kind_of(name), CommandKind::Async) << name;
}

TEST_F(RecordingCommandsTest, ToggleStartsAndReleasesADictationAndDoesNothingWhileProcessing) {
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(app.call("toggle_recording")->dump(), "null");
  EXPECT_EQ(state(), "recording");
  EXPECT_EQ(app.state->recording->current_mode(), "transcribe");

  EXPECT_EQ(app.call("toggle_recording")->dump(), "null");
  EXPECT_EQ(state(), "processing");
  EXPECT_EQ(app.call("toggle_recording")->dump(), "null");  // the run has not ended: nothing happens
  EXPECT_EQ(event_states(), (std::vector<std::string>{"recording", "processing"}));

  tasks.run_all();  // the run: the fake microphone heard too little
  EXPECT_EQ(state(), "idle");
  EXPECT_EQ(event_states(), (std::vector<std::string>{"recording", "processing", "idle"}));
  EXPECT_FALSE(app.state->audio.lock()->is_recording());
  // The toggle that was ignored while processing is logged like the other two.
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>(3, "Command: toggle_recording"));
}

TEST_F(RecordingCommandsTest, ToggleInErrorStartsANewDictation) {
  app.audio_input->fail_open = "device busy";
  app.call("toggle_recording");
  tasks.run_all();
  // The stream opens on the recording thread: its failure shows at the stop.
  app.call("toggle_recording");
  tasks.run_all();
  ASSERT_EQ(state(), "error");
  // The fault is lifted first so that the new dictation can open its microphone. In the error
  // state a toggle means start, as it does when idle.
  app.audio_input->fail_open.reset();
  app.call("toggle_recording");
  EXPECT_EQ(state(), "recording");
}

TEST_F(RecordingCommandsTest, TheWatchdogReleasesADictationStartedByToggle) {
  app.call("toggle_recording");
  // Advancing makes the watchdog due; run_all then carries the released dictation through to its
  // end.
  timers.advance(std::chrono::seconds(120));
  tasks.run_all();
  // Released by the watchdog; the fake microphone heard nothing in those
  // 120 s, which the run says.
  EXPECT_EQ(event_states(), (std::vector<std::string>{"recording", "processing", "error"}));
}

TEST_F(RecordingCommandsTest, ConfigureRecordingReplacesTheOptionsWhole) {
  // The three strings differ from each other, so two options stored in each other's place would be
  // noticed.
  Json args = {{"useClipboardFallback", false},
               {"useLlmCleanup", true},
               {"llmPreset", "email"},
               {"llmLocale", "uk"},
               {"whisperLanguage", "fr"}};
  EXPECT_EQ(app.call("configure_recording", args)->dump(), "null");
  EXPECT_EQ(app.state->recording->config(), (RecordingConfig{.llm_preset = "email",
                                                             .llm_locale = "uk",
                                                             .whisper_language = "fr",
                                                             .use_clipboard_fallback = false,
                                                             .use_llm_cleanup = true}));
  EXPECT_EQ(logs.messages(TARGET),
            std::vector<std::string>{
                "Command: configure_recording (clipboard=false, llm=true, preset=email, locale=uk, lang=fr)"});

  logs.clear();
  // All five keys are required: one missing key or one wrong type rejects the whole call before it
  // is logged, and the options set above stay in force.
  Json missing = args;
  missing.erase("whisperLanguage");
  Json wrong_type = args;
  wrong_type["useLlmCleanup"] = "yes";
  for (const auto& bad : {missing, wrong_type}) {
    auto reply = app.call("configure_recording", bad);
    EXPECT_FALSE(reply) << bad.dump();
  }
  EXPECT_TRUE(logs.messages(TARGET).empty());
  EXPECT_EQ(app.state->recording->config().whisper_language, "fr");
}

}  // namespace
}  // namespace quirn
