// quirn-headless with and without --audio-file, through its JSON lines.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/headless_process.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace quirn {
namespace {

using testing::HeadlessProcess;

std::unique_ptr<HeadlessProcess> start_host(std::vector<std::string> args, std::filesystem::path log_file = {}) {
  HeadlessProcess::Options options;
  options.args = std::move(args);
  options.log_file = std::move(log_file);
  auto host = HeadlessProcess::start(std::move(options));
  EXPECT_TRUE(host) << host.error();
  return host ? std::move(*host) : nullptr;
}

// The whole reply line of one request, sent after the previous one answered.
Json request(HeadlessProcess& host, std::string_view cmd) { return host.wait_reply(host.send(cmd)).value_or(Json()); }

TEST(HeadlessAudio, AudioFileIsTheDefaultInputDevice) {
  testing::TempDir dir;
  testing::write_wav_i16(dir / "speech.wav", 16000, 1, std::vector<int16_t>(16000, 8192));  // 1 s at 0.25
  auto started = start_host({"--data-dir", (dir / "data").string(), "--audio-file", (dir / "speech.wav").string()});
  ASSERT_TRUE(started);
  auto& host = *started;

  EXPECT_EQ(request(host, "list_audio_devices").dump(),
            R"({"id":1,"ok":[{"name":"WAV file: speech.wav","is_default":true}]})");
  EXPECT_EQ(request(host, "start_recording").dump(), R"({"id":2,"ok":null})");
  EXPECT_EQ(request(host, "is_recording").dump(), R"({"id":3,"ok":true})");
  // The level meter sees the file's first chunks (10 ms each) arrive, however
  // long the recording thread takes to get going; the stop comes after that.
  Json level;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (level != Json(0.25) && std::chrono::steady_clock::now() < give_up) {
    level = request(host, "get_audio_level")["ok"];
    if (level != Json(0.25)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(level, Json(0.25));
  auto stopped = request(host, "stop_recording");
  ASSERT_TRUE(stopped.contains("ok")) << stopped.dump();
  // Real time: what was "spoken" until the stop, all of it the file's value.
  EXPECT_GE(stopped["ok"].size(), 160u);
  EXPECT_LE(stopped["ok"].size(), 16000u);
  for (const auto& sample : stopped["ok"]) ASSERT_EQ(sample.get<double>(), 0.25);
  EXPECT_EQ(request(host, "is_recording")["ok"], false);
  EXPECT_EQ(request(host, "stop_recording")["error"], "Recording not started");
  host.close_input();
  EXPECT_EQ(host.wait_exit(std::chrono::seconds(20)), 0);
}

TEST(HeadlessAudio, WithoutAnAudioFileThereIsNoInputDevice) {
  testing::TempDir dir;
  auto started = start_host({"--data-dir", (dir / "data").string()});
  ASSERT_TRUE(started);
  auto& host = *started;
  EXPECT_EQ(request(host, "list_audio_devices").dump(), R"({"id":1,"ok":[]})");
  EXPECT_EQ(request(host, "start_recording").dump(), R"({"id":2,"error":"No input device available"})");
  EXPECT_EQ(request(host, "get_audio_level").dump(), R"({"id":3,"ok":0.0})");
  host.close_input();
  EXPECT_EQ(host.wait_exit(std::chrono::seconds(20)), 0);
}

TEST(HeadlessAudio, UnreadableAudioFileStopsStartUp) {
  testing::TempDir dir;
  std::ofstream(dir / "notes.wav") << "not audio";
  auto host = start_host({"--data-dir", (dir / "data").string(), "--audio-file", (dir / "notes.wav").string()},
                         dir / "stderr.txt");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->wait_exit(std::chrono::seconds(20)), 1);
  std::string text = host->log_text();
  EXPECT_NE(text.find("Cannot use the audio file: "), std::string::npos) << text;
  EXPECT_NE(text.find("not a WAV file"), std::string::npos) << text;
}

}  // namespace
}  // namespace quirn
