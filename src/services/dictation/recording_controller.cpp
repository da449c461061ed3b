/*
 * Drives one dictation at a time through a state machine: a press leads from Idle, Success or
 * Error to Recording, a release or the watchdog to Processing, and the finished run to Success,
 * Error or Idle. State changes happen under one mutex, but the run works on a task without it, so
 * a press during a run is ignored rather than held up. A generation number, raised by each
 * accepted press and release, tells late timers that they are stale. Call init before the first
 * press and before configure, because it resets the options.
 */
#include "services/dictation/recording_controller.h"

#include <exception>

#include "core/log.h"
#include "core/thread_annotations.h"
#include "platform/shell.h"
#include "services/dictation/tray_status.h"

namespace quirn {
namespace {

constexpr const char* TARGET = RECORDING_CONTROLLER_TARGET;

// The overlay's offsets from the bottom centre of the first monitor, in
// logical pixels: 220 wide and 130 (50 + its 80 high) up.
constexpr double OVERLAY_X_OFFSET = 220.0;
constexpr double OVERLAY_Y_OFFSET = 130.0;

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Hides the "overlay" window if there is one; every failure is ignored.
void hide_overlay(Shell& shell) {
  try {
    if (auto overlay = shell.window_by_label("overlay")) (void)overlay->hide();
  } catch (...) {
  }
}

}  // namespace

RecordingController::RecordingController(DictationServices services) : services_(std::move(services)) {}

RecordingController::~RecordingController() {
  MutexLock lock(mutex_);
  watchdog_.cancel();
  reset_.cancel();
}

void RecordingController::init(DictationRuntime runtime) {
  MutexLock lock(mutex_);
  // DictationRuntime holds references and so cannot be assigned; emplace builds a new one in
  // place.
  runtime_.emplace(runtime);
  config_ = RecordingConfig{};
}

void RecordingController::configure(RecordingConfig config) {
  QLOG_INFO(TARGET, "Recording configured: clipboard_fallback={}, llm_cleanup={}, preset={}, locale={}",
            config.use_clipboard_fallback, config.use_llm_cleanup, config.llm_preset, config.llm_locale);
  MutexLock lock(mutex_);
  config_ = std::move(config);
}

RecordingConfig RecordingController::config() const {
  MutexLock lock(mutex_);
  return config_;
}

std::string RecordingController::current_mode() const {
  MutexLock lock(mutex_);
  return current_mode_;
}

void RecordingController::on_hotkey_down(const std::string& mode) {
  MutexLock lock(mutex_);
  press_locked(mode);
}

void RecordingController::on_hotkey_up() {
  MutexLock lock(mutex_);
  release_locked();
}

void RecordingController::press_locked(const std::string& mode) {
  RecordingState from = state_.load();
  // A repeated press while Recording, or one during Processing, changes nothing.
  if (from != RecordingState::Idle && from != RecordingState::Success && from != RecordingState::Error) return;
  if (!state_.compare_exchange_strong(from, RecordingState::Recording)) return;
  current_mode_ = mode;
  uint64_t generation = ++generation_;
  if (!runtime_) {
    // Without a runtime there is no shell to emit to, so the state goes back to Idle with only a
    // log line.
    state_.store(RecordingState::Idle);
    QLOG_ERROR(TARGET, "Recording controller not initialized");
    return;
  }
  reset_.cancel();

  auto started = start_locked(*runtime_);
  if (!started) {
    QLOG_ERROR(TARGET, "Failed to start recording: {}", started.error());
    // Error has no reset timer: it stays until the next press.
    state_.store(RecordingState::Error);
    emit(RecordingStateEvent::failure(started.error()));
    return;
  }
  emit(RecordingStateEvent::recording(current_mode_));
  watchdog_ = runtime_->timers.schedule(WATCHDOG_LIMIT, [this, generation] { watchdog(generation); });
}

std::expected<void, std::string> RecordingController::start_locked(const DictationRuntime& runtime) {
  bool capturing = false;
  try {
    if (auto focus = services_.focus.capture(); !focus)
      return std::unexpected("Focus capture failed: " + focus.error());
    // The start cue opens an output stream of its own: it waits until the
    // microphone's stream is open, so the first samples come from the press
    // rather than after the cue's stream.
    auto& cues = services_.cues;
    // The callback may run after this function has returned. It refers to the cue service itself,
    // which outlives the controller, not to this stack frame.
    auto mic = services_.microphone.start([&cues] { cues.play_start(); });
    if (!mic) {
      // A failed start never runs the callback, so the cue is played here and the press is still
      // heard.
      cues.play_start();
      return std::unexpected(mic.error());
    }
    capturing = true;
    if (auto tray = set_tray_icon(runtime.shell, true); !tray) {
      // A failed press leaves no microphone running; what it heard is dropped.
      (void)services_.microphone.stop();
      return std::unexpected(tray.error());
    }
    // Taken after the microphone and tray calls, so their setup time does not count towards the
    // duration that the run compares with the captured audio.
    recording_started_ = services_.clock.monotonic();
    place_and_show_overlay(runtime.shell);
    return {};
  } catch (...) {
    std::string text = exception_text(std::current_exception());
    // Only a capture that this press started is stopped. A second exception from the stop is
    // dropped, so the first error is the one reported.
    if (capturing) {
      try {
        (void)services_.microphone.stop();
      } catch (...) {
      }
    }
    return std::unexpected(text);
  }
}

void RecordingController::place_and_show_overlay(Shell& shell) {
  try {
    auto overlay = shell.window_by_label("overlay");
    if (!overlay) return;
    if (auto monitors = overlay->available_monitors(); monitors && !monitors->empty()) {
      const Monitor& first = monitors->front();
      // Monitor sizes are divided by the scale to get logical pixels: 3840x2160 at scale 2 becomes
      // 1920x1080, which puts the overlay at (850, 950). A scale of zero or less counts as 1.
      double scale = first.scale_factor > 0 ? first.scale_factor : 1.0;
      double width = first.width / scale;
      double height = first.height / scale;
      (void)overlay->set_position((width - OVERLAY_X_OFFSET) / 2, height - OVERLAY_Y_OFFSET);
    }
    (void)overlay->show();
  } catch (...) {
    // The overlay is decoration; the recording goes on without it.
  }
}

void RecordingController::release_locked() {
  RecordingState from = RecordingState::Recording;
  // Only the first release of a recording gets past this; one that follows a watchdog stop finds
  // another state and returns.
  if (!state_.compare_exchange_strong(from, RecordingState::Processing)) return;
  ++generation_;
  watchdog_.cancel();
  if (!runtime_) {
    state_.store(RecordingState::Idle);
    return;
  }
  RecordingConfig config = config_;
  auto elapsed = services_.clock.monotonic() - recording_started_;
  // Clamped at zero before the cast, as a negative value would wrap to a huge unsigned duration
  // and fail the run's length check.
  auto duration_ms = static_cast<uint64_t>(
      std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0));
  std::string mode = current_mode_;
  // Emitted before the task is posted and with the mutex held, so it comes ahead of the run's
  // outcome, which needs the same mutex.
  emit(RecordingStateEvent::processing(mode));
  // The task gets its own copies, so a later configure or press cannot alter a run under way.
  runtime_->tasks.post([this, runtime = *runtime_, config = std::move(config), duration_ms, mode = std::move(mode)] {
    run_pipeline(runtime, config, duration_ms, mode);
  });
}

// If the press made generation 5, this timer carries 5. A release raises it to 6, so a timer that
// was already waiting for the lock does nothing.
void RecordingController::watchdog(uint64_t generation) {
  MutexLock lock(mutex_);
  // Checked under the lock: a release and a new press in between would
  // otherwise let this stop the next recording.
  if (generation_.load() != generation || state_.load() != RecordingState::Recording) return;
  QLOG_WARN(TARGET, "Watchdog: auto-stopping recording after {}s", WATCHDOG_LIMIT.count());
  release_locked();
}

void RecordingController::run_pipeline(const DictationRuntime& runtime, const RecordingConfig& config,
                                       uint64_t duration_ms, const std::string& mode) {
  DictationResult result;
  try {
    result = stop_and_process(services_, runtime, config, duration_ms, mode);
  } catch (...) {
    result = std::unexpected(exception_text(std::current_exception()));
    // The run may have thrown before it stopped the capture.
    try {
      (void)services_.microphone.stop();
    } catch (...) {
    }
  }
  if (!result) QLOG_ERROR(TARGET, "Recording pipeline failed: {}", result.error());
  try {
    // Repeated here for a run that threw during the cleanup, which would otherwise leave the
    // processing cue looping.
    services_.cues.stop_processing();
  } catch (...) {
  }
  // Hidden before finish opens the way for a new press; hiding it afterwards could take away the
  // next recording's overlay.
  hide_overlay(runtime.shell);
  finish(result, mode);
}

void RecordingController::finish(const DictationResult& result, const std::string& mode) {
  MutexLock lock(mutex_);
  if (!result) {
    state_.store(RecordingState::Error);
    emit(RecordingStateEvent::failure(result.error()));
    return;
  }
  // The outer test was for an error; this one finds a run that succeeded without producing text,
  // which returns straight to Idle.
  if (!*result) {
    state_.store(RecordingState::Idle);
    emit(RecordingStateEvent::idle());
    return;
  }
  const TranscriptionEntryPayload& entry = **result;
  state_.store(RecordingState::Success);
  emit(RecordingStateEvent::success(mode, entry));
  uint64_t generation = generation_.load();
  reset_ = runtime_->timers.schedule(SUCCESS_RESET_DELAY, [this, generation] { reset(generation); });
}

void RecordingController::reset(uint64_t generation) {
  MutexLock lock(mutex_);
  // The state alone is not enough: a timer from generation 6 could meet the Success of the next
  // dictation, generation 8, and cut it short.
  if (generation_.load() != generation) return;
  RecordingState from = RecordingState::Success;
  if (state_.compare_exchange_strong(from, RecordingState::Idle)) emit(RecordingStateEvent::idle());
}

void RecordingController::emit(const RecordingStateEvent& event) {
  // Callers hold the mutex, so events are emitted in the order of the state changes.
  if (runtime_) emit_state(runtime_->shell, event);
}

}  // namespace quirn
