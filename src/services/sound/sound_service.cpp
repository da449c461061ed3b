/*
 * Turns cue requests into jobs posted to the executor; a job carries its own copy of the clip
 * bytes, its gain and a share of the output. One-shot cues have no stop condition, while
 * processing and preview cues poll a flag and a generation number through a callback. Starting
 * either of those two kinds clears its flag, pauses, takes a new generation and sets the flag
 * again, in that order. The mutex guards the configuration; the flags are atomics, so the stop
 * calls never wait for the lock.
 */
#include "services/sound/sound_service.h"

#include <chrono>
#include <vector>

#include "core/log.h"
#include "core/thread_annotations.h"
#include "services/sound/cue_playback.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::sound";
constexpr std::chrono::milliseconds HAND_OVER_PAUSE{50};

}  // namespace

SoundService::SoundService(std::shared_ptr<AudioOutput> output, Sleeper& sleeper, Executor& threads)
    : output_(std::move(output)), sleeper_(sleeper), threads_(threads) {}

SoundConfig SoundService::get_config() const {
  MutexLock lock(mutex_);
  return config_;
}

void SoundService::configure(SoundConfig config) {
  QLOG_INFO(TARGET, "Sound configured: start={}({}), success={}({}), processing={}({})", config.start_sound,
            config.start_enabled, config.success_sound, config.success_enabled, config.processing_sound,
            config.processing_enabled);
  MutexLock lock(mutex_);
  config_ = std::move(config);
}

void SoundService::play_start() {
  MutexLock lock(mutex_);
  if (!config_.start_enabled) return;
  if (auto clip = sound::find_clip(sound::Category::Start, config_.start_sound))
    play_oneshot(*clip, config_.start_volume);
}

void SoundService::play_success() {
  MutexLock lock(mutex_);
  if (!config_.success_enabled) return;
  if (auto clip = sound::find_clip(sound::Category::Success, config_.success_sound))
    play_oneshot(*clip, config_.success_volume);
}

void SoundService::play_oneshot(std::span<const uint8_t> clip, float volume) {
  // The clip is copied into the job because the job may run after this call has returned, when the
  // caller's span need not be valid any more.
  threads_.post([output = output_, bytes = std::vector<uint8_t>(clip.begin(), clip.end()),
                 gain = sound::cue_gain(volume)] { sound::play_once(*output, bytes, gain); });
}

void SoundService::start_processing_sound() {
  MutexLock lock(mutex_);
  if (!config_.processing_enabled) return;
  // Holding the lock from here to the post keeps two starts from interleaving their clear and set
  // steps; the second waits until the first has posted its cue.
  flags_->processing_playing = false;
  sleeper_.sleep_for(HAND_OVER_PAUSE);
  float gain = sound::cue_gain(config_.processing_volume);
  auto clip = sound::find_clip(sound::Category::Processing, config_.processing_sound);
  // An unknown id ends here with the flag already cleared, so the previous processing cue stops
  // and no new one follows.
  if (!clip) return;
  // The number must change before the flag is set. If the counter goes from 4 to 5, a loop still
  // holding 4 fails its comparison although the flag is true again.
  uint64_t generation = ++flags_->processing_generation;
  flags_->processing_playing = true;
  threads_.post([output = output_, &sleeper = sleeper_, bytes = std::vector<uint8_t>(clip->begin(), clip->end()), gain,
                 flags = flags_, generation] {
    sound::play_processing_loop(*output, sleeper, bytes, gain, [&flags, generation] {
      return flags->processing_playing.load() && flags->processing_generation.load() == generation;
    });
  });
}

void SoundService::stop_processing_sound() { flags_->processing_playing = false; }

void SoundService::preview_sound(std::string_view category, std::string_view sound_id) {
  flags_->preview_playing = false;
  sleeper_.sleep_for(HAND_OVER_PAUSE);
  auto kind = sound::parse_category(category);
  if (!kind) return;
  float volume;
  {
    // The lock covers just the volume lookup; unlike in start_processing_sound, the pause above
    // runs without it.
    MutexLock lock(mutex_);
    volume = *kind == sound::Category::Start     ? config_.start_volume
             : *kind == sound::Category::Success ? config_.success_volume
                                                 : config_.processing_volume;
  }
  auto clip = sound::find_clip(*kind, sound_id);
  if (!clip) return;
  // When two previews overlap, the later increment wins: the cue with the lower number sees a
  // mismatch at its next poll.
  uint64_t generation = ++flags_->preview_generation;
  flags_->preview_playing = true;
  threads_.post([output = output_, &sleeper = sleeper_, bytes = std::vector<uint8_t>(clip->begin(), clip->end()),
                 gain = sound::cue_gain(volume), flags = flags_, generation] {
    sound::play_preview(*output, sleeper, bytes, gain, [&flags, generation] {
      return flags->preview_playing.load() && flags->preview_generation.load() == generation;
    });
  });
}

void SoundService::stop_preview_sound() { flags_->preview_playing = false; }

}  // namespace quirn
