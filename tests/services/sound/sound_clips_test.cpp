/*
 * Checks that each cue in the catalog has embedded bytes which decode to audible audio of
 * plausible length, and that the decoder refuses other data.
 */
#include "services/sound/sound_clips.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/mp3_decoder.h"
#include "services/sound/sound_catalog.h"

namespace quirn {
namespace {

// Sums in double to keep precision; an empty clip gives 0, which avoids dividing by zero and fails
// the loudness check.
double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

TEST(SoundClips, EveryCueHasAnEmbeddedClipThatDecodesToAudio) {
  for (auto category : {sound::Category::Start, sound::Category::Success, sound::Category::Processing}) {
    for (const auto& entry : sound::cue_table(category)) {
      auto bytes = sound::find_clip(category, entry.id);
      ASSERT_TRUE(bytes) << entry.id;
      ASSERT_FALSE(bytes->empty()) << entry.id;
      auto clip = decode_mp3_with_mpg123(*bytes);
      ASSERT_TRUE(clip) << entry.id << ": " << clip.error();
      EXPECT_GT(clip->sample_rate, 8000u) << entry.id;
      EXPECT_GE(clip->channels, 1) << entry.id;
      EXPECT_GE(clip->duration().count(), 30) << entry.id;
      EXPECT_LE(clip->duration().count(), 3000) << entry.id;
      EXPECT_GT(rms(clip->samples), 0.005) << entry.id << " is silent";
    }
  }
  // Equals the three cue lists together, 6 + 8 + 6, so embedding another file means changing this
  // number.
  EXPECT_EQ(embedded_sound_files().size(), 20u);
}

TEST(SoundClips, DecoderRejectsWhatIsNotAnMp3) {
  std::vector<uint8_t> noise(4096);
  // The values stop at 250, so the byte 0xFF that begins an MP3 frame header cannot occur.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919) % 251);
  EXPECT_FALSE(decode_mp3_with_mpg123(noise));
  EXPECT_FALSE(decode_mp3_with_mpg123({}));
}

}  // namespace
}  // namespace quirn
