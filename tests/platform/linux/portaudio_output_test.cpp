#include "platform/linux/portaudio_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/sleeper.h"
#include "platform/linux/portaudio_session.h"
#include "services/sound/cue_playback.h"
#include "services/sound/sound_catalog.h"
#include "support/pulse_server.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

TEST(ConvertClip, ResamplesAndMapsChannels) {
  AudioClip mono{1000, 1, {0.0f, 1.0f, 0.0f, -1.0f}};
  auto up = convert_clip(mono, 2000, 2);
  ASSERT_EQ(up.size(), 16u);
  EXPECT_FLOAT_EQ(up[0], 0.0f);
  EXPECT_FLOAT_EQ(up[2], 0.5f);  // halfway between the first two frames, on both channels
  EXPECT_FLOAT_EQ(up[3], 0.5f);
  AudioClip stereo{1000, 2, {1.0f, 0.0f, 0.5f, 0.5f}};
  EXPECT_EQ(convert_clip(stereo, 1000, 1), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_TRUE(convert_clip(AudioClip{}, 44100, 2).empty());
}

class PortAudioPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why_not;
    server = testing::PulseServer::start(why_not).release();
    if (!server) skip_reason = "no PulseAudio null sink: " + why_not + "; sound playback not tested";
    // PortAudio scans devices when it starts: each fixture's output starts
    // its own session after the server is up.
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << skip_reason;
  }

  static std::span<const uint8_t> clip() { return *sound::find_clip(sound::Category::Processing, "ai-processing"); }

  static inline testing::PulseServer* server = nullptr;
  static inline std::string skip_reason;
  PortAudioOutput output;
};

TEST_F(PortAudioPlaybackTest, ACuePlaysIntoTheDefaultOutput) {
  ASSERT_TRUE(server->start_recording());
  sound::play_once(output, clip(), 1.0f);
  auto recorded = server->stop_recording();
  EXPECT_GT(recorded.size(), 22050u / 2);
  EXPECT_GT(peak(recorded), 0.2f);
}

TEST_F(PortAudioPlaybackTest, GainZeroIsSilent) {
  ASSERT_TRUE(server->start_recording());
  sound::play_once(output, clip(), sound::cue_gain(-1.0f));
  auto recorded = server->stop_recording();
  EXPECT_GT(recorded.size(), 22050u / 2);
  EXPECT_LT(peak(recorded), 0.001f);
}

TEST_F(PortAudioPlaybackTest, StopEndsPlaybackAtOnce) {
  auto queue = output.open_queue();
  ASSERT_TRUE(queue) << queue.error().detail;
  auto decoded = output.decode_mp3(clip());
  ASSERT_TRUE(decoded);
  (*queue)->append(std::move(*decoded));
  EXPECT_FALSE((*queue)->finished());
  // Lets the clip get under way, so the stop usually cuts into it; stopped
  // before it starts, it must end at once just the same.
  std::this_thread::sleep_for(100ms);
  (*queue)->stop();
  EXPECT_TRUE((*queue)->finished());
  auto started = std::chrono::steady_clock::now();
  queue->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace quirn
