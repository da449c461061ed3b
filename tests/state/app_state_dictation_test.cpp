// A whole dictation through AppState's real services: the capture over a
// scripted input, a generated Whisper model, the focus tracker, the cues and
// the injector over their fakes, the store on disk.
#include <gtest/gtest.h>

#include <cmath>

#include "core/log.h"
#include "core/task_pool.h"
#include "core/timer_queue.h"
#include "fixtures/whisper_model_file.h"
#include "platform/fake/fake_clipboard.h"
#include "support/model_hub_fixture.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using std::chrono::seconds;

// One second of a chirp at 16 kHz.
std::vector<float> chirp() {
  std::vector<float> samples(16000);
  for (size_t i = 0; i < samples.size(); ++i) {
    double t = double(i) / 16000.0;
    samples[i] = float(0.4 * std::sin(2 * M_PI * (300 + 400 * t) * t));
  }
  return samples;
}

class AppStateDictation : public ::testing::Test {
 protected:
  AppStateDictation() {
    testing::write_scripted_whisper_model(model, {.words = {"Quirn", "hears", "you."}});
    app = std::make_unique<testing::TestApp>([this](AppConfig& config) {
      config.speech_model_override = model;
      config.whisper_threads = 1;
      config.model_hub = "http://127.0.0.1:9";  // plain HTTP: refused without a request
    });
    app->audio_input->devices = {
        FakeAudioInput::Device{"Mic", true, InputConfig{16000, 1, SampleFormat::F32}, {chirp()}}};
    app->state->recording->init({*app->shell, pool, blocking, blocking, timers});
  }
  ~AppStateDictation() override { pool.wait_idle(); }

  AppState& state() { return *app->state; }
  FakeClipboard& clipboard() { return dynamic_cast<FakeClipboard&>(*state().platform.clipboard); }
  void dictate() {
    state().recording->on_hotkey_down("transcribe");
    ASSERT_TRUE(app->audio_input->wait_for_running_stream());
    app->clock.advance(seconds(1));
    state().recording->on_hotkey_up();
    pool.wait_idle();
  }

  testing::TempDir models;
  std::filesystem::path model = models / "scripted.bin";
  std::unique_ptr<testing::TestApp> app;
  TaskPool pool{2};
  TaskPool blocking{1};
  ManualTimerQueue timers{pool};
};

TEST_F(AppStateDictation, ADictationIsRecognisedPastedStoredAndReported) {
  log::LogCapture logs;
  EXPECT_EQ(state().speech->english(), nullptr);
  EXPECT_EQ(state().speech->multilingual(), nullptr);

  dictate();

  auto events = app->shell->events();
  ASSERT_EQ(events.size(), 3u) << logs.messages().back();
  EXPECT_EQ(events[0].second, (Json{{"state", "recording"}, {"mode", "transcribe"}}));
  EXPECT_EQ(events[1].second, (Json{{"state", "processing"}, {"mode", "transcribe"}}));
  const Json& success = events[2].second;
  EXPECT_EQ(success["state"], "success");
  EXPECT_EQ(success["transcription"], "Quirn hears you.");
  EXPECT_EQ(success["entry"]["duration"], 1000);

  EXPECT_EQ(clipboard().content, "Quirn hears you.");
  auto history = state().db->get_history(10).value();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, success["entry"]["id"]);
  EXPECT_EQ(history[0].text, "Quirn hears you.");
  EXPECT_FALSE(state().audio.lock()->is_recording());
  // No local model is present: the cleanup fails and the words stay.
  EXPECT_TRUE(logs.contains_substring("LLM processing failed, using raw text: "));

  // The English cell is filled, the multilingual one untouched.
  EXPECT_NE(state().speech->english(), nullptr);
  EXPECT_EQ(state().speech->multilingual(), nullptr);
}

}  // namespace
}  // namespace quirn
