// get_recording_state, toggle_recording and configure_recording over the real
// controller; its tasks and timers wait until the test runs them.
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/timer_queue.h"
#include "support/manual_executor.h"
#include "support/test_app.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::audio";

class RecordingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.audio_input->devices = {FakeAudioInput::Device{"Mic", true, InputConfig{16000, 1, SampleFormat::F32}, {}}};
    app.state->recording->init({*app.shell, tasks, tasks, timers});
  }
  std::string state() { return app.call("get_recording_state")->get<std::string>(); }
  std::vector<std::string> event_states() {
    std::vector<std::string> states;
    for (const auto& [name, payload] : app.shell->events()) states.push_back(payload["state"].get<std::string>());
    return states;
  }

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
  app.audio_input->fail_open.reset();
  app.call("toggle_recording");
  EXPECT_EQ(state(), "recording");
}

TEST_F(RecordingCommandsTest, TheWatchdogReleasesADictationStartedByToggle) {
  app.call("toggle_recording");
  timers.advance(std::chrono::seconds(120));
  tasks.run_all();
  EXPECT_EQ(event_states(), (std::vector<std::string>{"recording", "processing", "idle"}));
}

TEST_F(RecordingCommandsTest, ConfigureRecordingReplacesTheOptionsWhole) {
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
