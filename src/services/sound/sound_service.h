// The sound cues of a dictation: the start cue on a press, the looping
// processing cue while the text is cleaned up, the success cue after
// delivery, and previews for the settings view.
//
// Every cue plays on a thread of its own (from `threads`: a new detached
// thread per cue in the app) on the default output; no call waits for a cue
// and none reports an error: a cue that cannot play logs one ERROR line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "core/executor.h"
#include "core/sleeper.h"
#include "core/thread_annotations.h"
#include "platform/audio_output.h"
#include "services/sound/sound_catalog.h"
#include "services/sound/sound_config.h"

namespace quirn {

class SoundService {
 public:
  // `sleeper` and `threads` must live as long as any cue thread.
  SoundService(std::shared_ptr<AudioOutput> output, Sleeper& sleeper, Executor& threads);

  SoundConfig get_config() const;
  // Replaces the whole configuration; values are not examined. Cues already
  // playing keep the clip and volume they started with.
  void configure(SoundConfig config);

  // Plays the start (success) cue once when it is enabled and its id is in
  // the start (success) table.
  void play_start();
  void play_success();

  // Starts the looping processing cue when it is enabled: clears
  // processing_playing, pauses 50 ms holding the settings lock (so a running
  // cue sees the flag and ends), then starts the configured cue and sets the
  // flag. Disabled: returns at once and leaves the flag alone.
  void start_processing_sound();
  // Clears processing_playing.
  void stop_processing_sound();

  // Stops a running preview (clears preview_playing, pauses 50 ms) and plays
  // the cue `sound_id` of `category` ("start", "success", "processing") once
  // at that category's volume, whether or not the cue is enabled. An unknown
  // category or id plays nothing.
  void preview_sound(std::string_view category, std::string_view sound_id);
  // Clears preview_playing.
  void stop_preview_sound();

  // Plays an MP3 clip once at `volume` on a new cue thread; returns at once.
  void play_oneshot(std::span<const uint8_t> clip, float volume);

  // What the running cues poll; shared with their threads, which may outlive
  // the service. Each preview and processing cue also remembers which start
  // it belongs to: it plays only while its flag is set and no newer cue of
  // its kind has started (the flag alone would let an old cue that slept
  // through the 50 ms hand-over keep playing beside the new one).
  struct CueFlags {
    // Set while a preview may play; clearing it stops the running preview
    // within 50 ms. A preview that ends on its own leaves it set.
    std::atomic<bool> preview_playing{false};
    // Set while the processing cue plays; clearing it fades the cue out (or
    // stops it at once during its fade-in).
    std::atomic<bool> processing_playing{false};
    std::atomic<uint64_t> preview_generation{0};
    std::atomic<uint64_t> processing_generation{0};
  };
  CueFlags& cue_flags() { return *flags_; }

 private:
  std::shared_ptr<AudioOutput> output_;
  Sleeper& sleeper_;
  Executor& threads_;
  mutable Mutex mutex_;
  SoundConfig config_ GUARDED_BY(mutex_);
  std::shared_ptr<CueFlags> flags_ = std::make_shared<CueFlags>();
};

}  // namespace quirn
