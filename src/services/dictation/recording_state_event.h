// The dictation states and the event "recording-state-changed" that reports
// every change of state to all windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quirn {

class Shell;

enum class RecordingState : uint8_t { Idle = 0, Recording = 1, Processing = 2, Success = 3, Error = 4 };

// "idle", "recording", "processing", "success", "error"; any other number
// "unknown".
std::string_view recording_state_name(uint8_t state);
inline std::string_view recording_state_name(RecordingState state) {
  return recording_state_name(static_cast<uint8_t>(state));
}

inline constexpr const char* RECORDING_STATE_CHANGED = "recording-state-changed";

// The new history entry sent with a success.
struct TranscriptionEntryPayload {
  std::string id;  // UUID v4, lower-case, hyphenated
  std::string text;
  uint64_t timestamp = 0;  // Unix ms when the entry was written
  uint64_t duration = 0;   // ms of recording
  // False when the store refused the entry (one only read, a full disk): the
  // text was delivered, but it is not in the history.
  bool saved = true;
  bool operator==(const TranscriptionEntryPayload&) const = default;
};

// {"id", "text", "timestamp", "duration"} in that order, then "saved": false
// for an entry the store refused (left out when it was stored).
void to_json(Json& j, const TranscriptionEntryPayload& entry);

struct RecordingStateEvent {
  RecordingState state = RecordingState::Idle;
  std::optional<std::string> mode;
  std::optional<std::string> transcription;
  std::optional<std::string> error;
  std::optional<TranscriptionEntryPayload> entry;

  // The payloads of each state: idle carries only the state; recording and
  // processing the mode; success the mode, the text and its entry; error
  // only its text.
  static RecordingStateEvent idle() { return RecordingStateEvent{}; }
  static RecordingStateEvent recording(std::string mode) {
    return with_mode(RecordingState::Recording, std::move(mode));
  }
  static RecordingStateEvent processing(std::string mode) {
    return with_mode(RecordingState::Processing, std::move(mode));
  }
  static RecordingStateEvent success(std::string mode, TranscriptionEntryPayload entry) {
    auto event = with_mode(RecordingState::Success, std::move(mode));
    event.transcription = entry.text;
    event.entry = std::move(entry);
    return event;
  }
  static RecordingStateEvent failure(std::string error) {
    RecordingStateEvent event;
    event.state = RecordingState::Error;
    event.error = std::move(error);
    return event;
  }

 private:
  static RecordingStateEvent with_mode(RecordingState state, std::string mode) {
    RecordingStateEvent event;
    event.state = state;
    event.mode = std::move(mode);
    return event;
  }
};

// {"state", "mode", "transcription", "error", "entry"} in that order; an
// absent value leaves its key out (never null).
void to_json(Json& j, const RecordingStateEvent& event);

// Emits "recording-state-changed" with the event to every window. A shell
// that throws is logged at ERROR ("Failed to emit recording-state-changed:
// {}"); nothing else happens and nothing escapes.
void emit_state(Shell& shell, const RecordingStateEvent& event);

}  // namespace quirn
