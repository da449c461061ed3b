#include "services/sound/sound_service.h"

#include <chrono>
#include <vector>

#include "core/log.h"
#include "services/sound/cue_playback.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::sound";
constexpr std::chrono::milliseconds HAND_OVER_PAUSE{50};

// Each preview and processing cue also remembers which start it belongs to:
// it plays only while its flag is set and no newer cue of its kind has
// started. The flag alone would let an old cue that slept through the 50 ms
// hand-over keep playing beside the new one.
std::atomic<uint64_t> PREVIEW_GENERATION{0};
std::atomic<uint64_t> PROCESSING_GENERATION{0};

}  // namespace

SoundService::SoundService(std::shared_ptr<AudioOutput> output, Sleeper& sleeper, Executor& threads)
    : output_(std::move(output)), sleeper_(sleeper), threads_(threads) {}

SoundConfig SoundService::get_config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void SoundService::configure(SoundConfig config) {
  QLOG_INFO(TARGET, "Sound configured: start={}({}), success={}({}), processing={}({})", config.start_sound,
            config.start_enabled, config.success_sound, config.success_enabled, config.processing_sound,
            config.processing_enabled);
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
}

void SoundService::play_start() {
  std::lock_guard lock(mutex_);
  if (!config_.start_enabled) return;
  if (auto clip = sound::find_clip(sound::Category::Start, config_.start_sound))
    play_oneshot(*clip, config_.start_volume);
}

void SoundService::play_stop() {
  std::lock_guard lock(mutex_);
  if (!config_.success_enabled) return;
  if (auto clip = sound::find_clip(sound::Category::Success, config_.success_sound))
    play_oneshot(*clip, config_.success_volume);
}

void SoundService::play_oneshot(std::span<const uint8_t> clip, float volume) {
  threads_.post([output = output_, bytes = std::vector<uint8_t>(clip.begin(), clip.end()),
                 gain = sound::cue_gain(volume)] { sound::play_once(*output, bytes, gain); });
}

void SoundService::start_processing_sound() {
  std::lock_guard lock(mutex_);
  if (!config_.processing_enabled) return;
  sound::PROCESSING_PLAYING = false;
  sleeper_.sleep_for(HAND_OVER_PAUSE);
  float gain = sound::cue_gain(config_.processing_volume);
  auto clip = sound::find_clip(sound::Category::Processing, config_.processing_sound);
  if (!clip) return;
  uint64_t generation = ++PROCESSING_GENERATION;
  sound::PROCESSING_PLAYING = true;
  threads_.post([output = output_, &sleeper = sleeper_, bytes = std::vector<uint8_t>(clip->begin(), clip->end()),
                 gain, generation] {
    sound::play_processing_loop(*output, sleeper, bytes, gain, [generation] {
      return sound::PROCESSING_PLAYING.load() && PROCESSING_GENERATION.load() == generation;
    });
  });
}

void SoundService::stop_processing_sound() { sound::PROCESSING_PLAYING = false; }

void SoundService::preview_sound(std::string_view category, std::string_view sound_id) {
  sound::PREVIEW_PLAYING = false;
  sleeper_.sleep_for(HAND_OVER_PAUSE);
  auto kind = sound::parse_category(category);
  if (!kind) return;
  float volume;
  {
    std::lock_guard lock(mutex_);
    volume = *kind == sound::Category::Start     ? config_.start_volume
             : *kind == sound::Category::Success ? config_.success_volume
                                                 : config_.processing_volume;
  }
  auto clip = sound::find_clip(*kind, sound_id);
  if (!clip) return;
  uint64_t generation = ++PREVIEW_GENERATION;
  sound::PREVIEW_PLAYING = true;
  threads_.post([output = output_, &sleeper = sleeper_, bytes = std::vector<uint8_t>(clip->begin(), clip->end()),
                 gain = sound::cue_gain(volume), generation] {
    sound::play_preview(*output, sleeper, bytes, gain, [generation] {
      return sound::PREVIEW_PLAYING.load() && PREVIEW_GENERATION.load() == generation;
    });
  });
}

void SoundService::stop_preview_sound() { sound::PREVIEW_PLAYING = false; }

}  // namespace quirn
