// What one cue's thread does: play a clip once, play a preview that can be
// stopped, or loop the processing cue with its fades. Each call blocks its
// thread for the whole playback and reports failures only as ERROR lines.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/sleeper.h"
#include "platform/audio_output.h"

namespace quirn::sound {

// Asked between steps: whether the cue should go on playing.
using StillWanted = std::function<bool()>;

// The gain a volume plays at: the volume itself, unclamped, except that NaN,
// infinities and negative volumes play silence.
float cue_gain(float volume);

// Opens the output, decodes the clip, plays it once to its end at `gain`.
void play_once(AudioOutput& output, std::span<const uint8_t> mp3, float gain);

// Plays the clip once at `gain`, checking every 50 ms; stops at once (no
// fade) when `wanted` turns false.
void play_preview(AudioOutput& output, Sleeper& sleeper, std::span<const uint8_t> mp3, float gain,
                  const StillWanted& wanted);

// The processing cue: fades in over 300 ms (15 steps of 20 ms) to `gain`,
// repeats the clip while `wanted`, and fades out over 200 ms (10 steps) when
// `wanted` turns false while a clip plays. Turning false during the fade-in
// or between two repetitions stops at once.
void play_processing_loop(AudioOutput& output, Sleeper& sleeper, std::span<const uint8_t> mp3, float gain,
                          const StillWanted& wanted);

}  // namespace quirn::sound
