// quirn-headless with and without --audio-file, through its JSON lines.
#include <gtest/gtest.h>

#include <fstream>

#include "support/headless_process.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace quirn {
namespace {

using testing::HeadlessProcess;

TEST(HeadlessAudio, AudioFileIsTheDefaultInputDevice) {
  testing::TempDir dir;
  testing::write_wav_i16(dir / "speech.wav", 16000, 1, std::vector<int16_t>(16000, 8192));  // 1 s at 0.25
  HeadlessProcess host({"--data-dir", (dir / "data").string(), "--audio-file", (dir / "speech.wav").string()});
  ASSERT_TRUE(host.started());

  EXPECT_EQ(host.send("list_audio_devices").dump(),
            R"({"id":1,"ok":[{"name":"WAV file: speech.wav","is_default":true}]})");
  EXPECT_EQ(host.send("start_recording").dump(), R"({"id":2,"ok":null})");
  EXPECT_EQ(host.send("is_recording").dump(), R"({"id":3,"ok":true})");
  // The level meter sees the file's first chunks (10 ms each) arrive.
  Json level;
  for (int i = 0; i < 500 && level != Json(0.25); ++i) level = host.send("get_audio_level")["ok"];
  EXPECT_EQ(level, Json(0.25));
  auto stopped = host.send("stop_recording");
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
  // Real time: what was "spoken" until the stop, all of it the file's value.
  EXPECT_GE(stopped["ok"].size(), 160u);
  EXPECT_LE(stopped["ok"].size(), 16000u);
  for (const auto& sample : stopped["ok"]) ASSERT_EQ(sample.get<double>(), 0.25);
  EXPECT_EQ(host.send("is_recording")["ok"], false);
  EXPECT_EQ(host.send("stop_recording")["error"], "Recording not started");
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HeadlessAudio, WithoutAnAudioFileThereIsNoInputDevice) {
  testing::TempDir dir;
  HeadlessProcess host({"--data-dir", (dir / "data").string()});
  EXPECT_EQ(host.send("list_audio_devices").dump(), R"({"id":1,"ok":[]})");
  EXPECT_EQ(host.send("start_recording").dump(), R"({"id":2,"error":"No input device available"})");
  EXPECT_EQ(host.send("get_audio_level").dump(), R"({"id":3,"ok":0.0})");
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(HeadlessAudio, UnreadableAudioFileStopsStartUp) {
  testing::TempDir dir;
  std::ofstream(dir / "notes.wav") << "not audio";
  HeadlessProcess host({"--data-dir", (dir / "data").string(), "--audio-file", (dir / "notes.wav").string()},
                       (dir / "stderr.txt").string());
  EXPECT_EQ(host.wait_exit(), 1);
  std::ifstream err(dir / "stderr.txt");
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Cannot use the audio file: "), std::string::npos) << text;
  EXPECT_NE(text.find("not a WAV file"), std::string::npos) << text;
}

}  // namespace
}  // namespace quirn
