// One whole dictation through quirn-headless: a WAV file as the microphone, a
// generated speech model, toggle_recording to start and to stop.
#include <gtest/gtest.h>

#include <thread>

#include "fixtures/whisper_model_file.h"
#include "support/headless_process.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessProcess;

TEST(HeadlessDictation, ToggleRecordsTheFileAndDeliversItsText) {
  testing::TempDir dir;
  testing::write_wav_i16(dir / "speech.wav", 16000, 1, testing::chirp_16k(0.4));
  testing::write_scripted_whisper_model(dir / "speech-model.bin", {.words = {"Quirn", "hears", "you."}});
  HeadlessProcess::Options options;
  options.args = {"--data-dir",     (dir / "data").string(),
                  "--audio-file",   (dir / "speech.wav").string(),
                  "--speech-model", (dir / "speech-model.bin").string()};
  options.log_file = dir / "host.log";
  auto started = HeadlessProcess::start(std::move(options));
  ASSERT_TRUE(started) << started.error();
  auto& host = **started;
  // The next state event's payload.
  auto next_state = [&host]() -> std::optional<Json> {
    auto line = host.wait_event("recording-state-changed");
    if (!line) return std::nullopt;
    return (*line)["payload"];
  };

  Json copy_and_paste = {{"useClipboardFallback", true},
                         {"useLlmCleanup", false},
                         {"llmPreset", "general"},
                         {"llmLocale", "us"},
                         {"whisperLanguage", "en"}};
  ASSERT_EQ(host.call("configure_recording", copy_and_paste), Json());
  EXPECT_EQ(host.call("get_recording_state"), "idle");

  ASSERT_EQ(host.call("toggle_recording"), Json());
  auto recording = next_state();
  ASSERT_TRUE(recording) << host.log_text();
  EXPECT_EQ(*recording, (Json{{"state", "recording"}, {"mode", "transcribe"}}));
  EXPECT_EQ(host.call("get_recording_state"), "recording");
  std::this_thread::sleep_for(600ms);  // the file plays in real time
  ASSERT_EQ(host.call("toggle_recording"), Json());

  auto processing = next_state();
  ASSERT_TRUE(processing) << host.log_text();
  EXPECT_EQ(*processing, (Json{{"state", "processing"}, {"mode", "transcribe"}}));
  auto success = next_state();
  ASSERT_TRUE(success) << host.log_text();
  EXPECT_EQ((*success)["state"], "success") << host.log_text();
  EXPECT_EQ((*success)["transcription"], "Quirn hears you.");
  const Json& entry = (*success)["entry"];
  EXPECT_EQ(entry["text"], "Quirn hears you.");
  EXPECT_GE(entry["duration"].get<int64_t>(), 500);

  auto history = host.call("get_transcription_history");
  ASSERT_TRUE(history) << history.error();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0]["id"], entry["id"]);
  EXPECT_EQ((*history)[0]["text"], "Quirn hears you.");
  EXPECT_EQ((*history)[0]["timestamp"], entry["timestamp"]);

  // 1.5 s after the success the state returns to idle on its own.
  auto idle = next_state();
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, (Json{{"state", "idle"}}));

  host.close_input();
  EXPECT_EQ(host.wait_exit(testing::PATIENCE), 0);
  // The host's clipboard is in memory: its log shows what it was given.
  EXPECT_NE(host.log_text().find("Copying to clipboard: \"Quirn hears you.\""), std::string::npos) << host.log_text();
}

}  // namespace
}  // namespace quirn
