// Turns shortcut presses and releases into dictations. It owns the dictation
// state machine:
//
//   idle, success, error --press--> recording --release--> processing
//   processing --run ends--> idle (nothing said) | success | error
//   success --1.5 s, no press since--> idle
//
// A press remembers the focused window, starts the microphone (the start cue
// plays once its stream is open), shows the recording tray icon and the
// overlay, emits "recording-state-changed" and arms a 120-second watchdog
// that releases a forgotten recording. A release emits "processing" and hands the dictation
// run (stop_and_process) to the task executor. Every dictation emits, in
// order: recording, processing, then one of idle, success or error; a success
// is followed by idle 1.5 s later unless a new press came.
//
// Threads: presses and releases come from any thread (the hotkey service,
// the special-key listener, a command, the watchdog). One mutex spans each
// press and release body and each change of state at the end of a run or at
// the reset, so two of them never interleave and events leave in the order
// of the changes; none of them waits for the dictation run, which holds no
// controller lock while it works. The state itself is an atomic, readable
// without the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread_annotations.h"
#include "core/timer_queue.h"
#include "services/dictation/dictation_run.h"
#include "services/dictation/recording_config.h"
#include "services/dictation/recording_state_event.h"
#include "services/dictation/recording_trigger.h"

namespace quirn {

inline constexpr std::chrono::seconds WATCHDOG_LIMIT{120};
inline constexpr std::chrono::milliseconds SUCCESS_RESET_DELAY{1500};

class RecordingController : public RecordingTrigger {
 public:
  explicit RecordingController(DictationServices services);
  // Cancels the pending watchdog and reset. Tasks already handed to the
  // executor must have ended first (the app never destroys the controller).
  ~RecordingController() override;
  RecordingController(const RecordingController&) = delete;
  RecordingController& operator=(const RecordingController&) = delete;

  // Hands over the running application (replacing an earlier one) and resets
  // the recording options to their defaults. Until it is called a press
  // returns to idle with an ERROR line and a release to idle silently.
  void init(DictationRuntime runtime);

  // Replaces the recording options; the next release uses them, a run under
  // way keeps its copy.
  void configure(RecordingConfig config);
  RecordingConfig config() const;

  // Lock-free.
  RecordingState state() const { return state_.load(); }
  // Counts presses and releases that changed the state.
  uint64_t generation() const { return generation_.load(); }
  // The mode of the current (or last) dictation.
  std::string current_mode() const;

  // Starts a recording in `mode` from idle, success or error; does nothing in
  // recording or processing. Never throws; failures end in the error state
  // with an error event.
  void on_hotkey_down(const std::string& mode) override;
  // Ends a recording and starts its run; does nothing in any other state.
  void on_hotkey_up() override;

 private:
  void press_locked(const std::string& mode) REQUIRES(mutex_);
  void release_locked() REQUIRES(mutex_);
  std::expected<void, std::string> start_locked(const DictationRuntime& runtime) REQUIRES(mutex_);
  void place_and_show_overlay(Shell& shell);
  void watchdog(uint64_t generation);
  void run_pipeline(const DictationRuntime& runtime, const RecordingConfig& config, uint64_t duration_ms,
                    const std::string& mode);
  void finish(const DictationResult& result, const std::string& mode);
  void reset(uint64_t generation);
  void emit(const RecordingStateEvent& event) REQUIRES(mutex_);

  const DictationServices services_;
  std::atomic<RecordingState> state_{RecordingState::Idle};
  std::atomic<uint64_t> generation_{0};

  mutable Mutex mutex_;  // spans press, release, end of run and reset
  std::optional<DictationRuntime> runtime_ GUARDED_BY(mutex_);
  RecordingConfig config_ GUARDED_BY(mutex_);
  std::string current_mode_ GUARDED_BY(mutex_);
  // When the current recording started, on the monotonic clock: a wall
  // clock set back during a recording cannot make its duration wrap.
  std::chrono::steady_clock::time_point recording_started_ GUARDED_BY(mutex_);
  TimerHandle watchdog_ GUARDED_BY(mutex_);
  TimerHandle reset_ GUARDED_BY(mutex_);
};

}  // namespace quirn
