/*
 * Plays cue clips by opening a playback queue, decoding the MP3 bytes, appending the result and
 * blocking until the sound ends. Each call owns its queue through a unique_ptr, so nothing is
 * shared between calls and every return releases it. The preview and the processing loop poll the
 * queue and `wanted` between short sleeps, while the one-shot simply waits. A failed open or
 * decode is logged and ends the call.
 */
#include "services/sound/cue_playback.h"

#include <chrono>
#include <cmath>
#include <memory>

#include "core/log.h"

namespace quirn::sound {
namespace {

using std::chrono::milliseconds;

constexpr const char* TARGET = "quirn_lib::services::sound";
constexpr milliseconds POLL{50};
constexpr milliseconds FADE_STEP{20};
constexpr int FADE_IN_STEPS = 15;
constexpr int FADE_OUT_STEPS = 10;

std::unique_ptr<PlaybackQueue> open_queue_or_log(AudioOutput& output) {
  auto queue = output.open_queue();
  if (queue) return std::move(*queue);
  if (queue.error().stage == AudioOutputError::Stage::OpenOutput)
    QLOG_ERROR(TARGET, "Failed to open output stream: {}", queue.error().detail);
  else
    QLOG_ERROR(TARGET, "Failed to create sink: {}", queue.error().detail);
  return nullptr;
}

// The first step already lowers the gain and the last one is silence: a gain of 0.5 goes 0.45,
// 0.40 and so on down to 0, each held for 20 ms. The stop therefore comes after the sound has
// faded.
void fade_out_and_stop(PlaybackQueue& queue, Sleeper& sleeper, float gain) {
  for (int n = FADE_OUT_STEPS - 1; n >= 0; --n) {
    queue.set_gain(gain * (static_cast<float>(n) / static_cast<float>(FADE_OUT_STEPS)));
    sleeper.sleep_for(FADE_STEP);
  }
  queue.stop();
}

// Opens a queue and starts the clip on it at `gain`; nothing (after one ERROR
// line) when the output or the clip fails.
std::unique_ptr<PlaybackQueue> start_clip(AudioOutput& output, std::span<const uint8_t> mp3, float gain) {
  auto queue = open_queue_or_log(output);
  if (!queue) return nullptr;
  auto clip = output.decode_mp3(mp3);
  if (!clip) {
    QLOG_ERROR(TARGET, "Failed to decode sound: {}", clip.error());
    return nullptr;
  }
  // Set before the append so that no part of the clip plays at the queue's earlier gain.
  queue->set_gain(gain);
  queue->append(std::move(*clip));
  return queue;
}

}  // namespace

// The finite test is needed for positive infinity, which would pass the comparison. A volume of
// 1.5 stays 1.5 and -0.2 gives 0.
float cue_gain(float volume) { return std::isfinite(volume) && volume >= 0.0f ? volume : 0.0f; }

void play_once(AudioOutput& output, std::span<const uint8_t> mp3, float gain) {
  if (auto queue = start_clip(output, mp3, gain)) queue->wait_until_finished();
}

void play_preview(AudioOutput& output, Sleeper& sleeper, std::span<const uint8_t> mp3, float gain,
                  const StillWanted& wanted) {
  auto queue = start_clip(output, mp3, gain);
  if (!queue) return;
  for (;;) {
    if (queue->finished()) return;
    if (!wanted()) {
      queue->stop();
      return;
    }
    sleeper.sleep_for(POLL);
  }
}

void play_processing_loop(AudioOutput& output, Sleeper& sleeper, std::span<const uint8_t> mp3, float gain,
                          const StillWanted& wanted) {
  auto queue = open_queue_or_log(output);
  if (!queue) return;
  // Silent before the clip is appended, so the fade-in starts from nothing.
  queue->set_gain(0.0f);
  auto clip = output.decode_mp3(mp3);
  if (!clip) {
    QLOG_ERROR(TARGET, "Failed to decode processing sound: {}", clip.error());
    return;
  }
  queue->append(std::move(*clip));

  // Starts at 1 because the queue is already silent: a gain of 0.3 rises through 0.02 and 0.04 to
  // 0.3.
  for (int i = 1; i <= FADE_IN_STEPS; ++i) {
    if (!wanted()) {
      queue->stop();
      return;
    }
    queue->set_gain((static_cast<float>(i) / static_cast<float>(FADE_IN_STEPS)) * gain);
    sleeper.sleep_for(FADE_STEP);
  }
  queue->set_gain(gain);

  while (!queue->finished() && wanted()) sleeper.sleep_for(POLL);
  if (!wanted()) {
    fade_out_and_stop(*queue, sleeper, gain);
    return;
  }

  for (;;) {
    // Appending moves the decoded clip away, so each repetition decodes the bytes again.
    auto again = output.decode_mp3(mp3);
    if (!again) {
      QLOG_ERROR(TARGET, "Failed to decode processing sound: {}", again.error());
      queue->stop();
      return;
    }
    queue->append(std::move(*again));
    for (;;) {
      // Both answers are taken once per round so that the branches below judge the same state;
      // asking again in each test could give a different answer halfway.
      bool finished = queue->finished();
      bool go_on = wanted();
      if (finished && go_on) break;  // play the clip again
      if (finished) {
        queue->stop();
        return;
      }
      if (!go_on) {
        fade_out_and_stop(*queue, sleeper, gain);
        return;
      }
      sleeper.sleep_for(POLL);
    }
  }
}

}  // namespace quirn::sound
